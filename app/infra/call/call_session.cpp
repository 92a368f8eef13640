/*
 * Carries one call from setup to teardown as a set of coroutines that share the session's fields.
 * The caller runs init() through media, peer connection and offer, and applyRemoteAnswer()
 * completes the exchange; the callee's init() stops after the renderers, and answer() does the
 * rest from the stored offer. Remote candidates that come before the remote description wait in a
 * queue that drainIceQueue() empties. teardown() may run while another step is suspended, so the
 * setup steps look at m_tornDown when they resume and give back what they had just opened.
 */
#include "infra/call/call_session.h"

#include "core/utils/log.h"
#include "infra/call/webrtc_ice_config.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "l10n/app_strings.h"
#include "l10n/call_texts.h"

#include <QVariantList>

#include <utility>

namespace velorin {

namespace {

constexpr const char *kTag = "[CallSession]";

QVariantMap captureConstraints(bool video) {
    QVariantMap constraints{{QStringLiteral("audio"), true}};
    if (!video) {
        constraints.insert(QStringLiteral("video"), false);
        return constraints;
    }
    // An ideal value is a wish, not a demand: a camera that cannot do 1280 by 720 at 30 frames
    // still opens with what it has.
    auto ideal = [](int value) { return QVariantMap{{QStringLiteral("ideal"), value}}; };
    constraints.insert(QStringLiteral("video"), QVariantMap{{QStringLiteral("facingMode"), QStringLiteral("user")},
                                                            {QStringLiteral("width"), ideal(1280)},
                                                            {QStringLiteral("height"), ideal(720)},
                                                            {QStringLiteral("frameRate"), ideal(30)}});
    return constraints;
}

// What a step opened after the session was torn down goes again at once.
QCoro::Task<void> releaseStream(std::shared_ptr<platform::MediaStream> stream) {
    try {
        for (const auto &track : stream->audioTracks()) track->stop();
        for (const auto &track : stream->videoTracks()) track->stop();
        co_await stream->dispose();
    } catch (...) {
    }
}

QCoro::Task<void> releasePeerConnection(std::shared_ptr<platform::PeerConnection> connection) {
    try {
        co_await connection->close();
        co_await connection->dispose();
    } catch (...) {
    }
}

} // namespace

QString callRoleText(CallRole role) {
    return role == CallRole::caller ? QStringLiteral("CallRole.caller") : QStringLiteral("CallRole.callee");
}

CallSession::CallSession(Services services, bool video, QString displayName, QString peerPhone,
                         std::optional<QString> photoUrl, CallRole role,
                         std::optional<platform::SessionDescription> pendingRemoteOffer)
    : m_services(std::move(services)), m_role(role), m_peerPhone(std::move(peerPhone)),
      m_displayName(std::move(displayName)), m_photoUrl(std::move(photoUrl)), m_video(video),
      m_pendingRemoteOffer(std::move(pendingRemoteOffer)) {
    // Without WebRTC both renderers stay null, which is why each use tests them first; a call then
    // gets the media error from setupLocalMedia().
    if (m_services.webrtc) {
        m_localRenderer = m_services.webrtc->createVideoRenderer();
        m_remoteRenderer = m_services.webrtc->createVideoRenderer();
    }
}

CallSession::~CallSession() = default;

QCoro::Task<void> CallSession::init() {
    // Holds the session across the waits. The private steps take no such pointer themselves and
    // rely on init(), answer() or applyRemoteAnswer() holding one; the session must already belong
    // to a shared_ptr, or shared_from_this() throws.
    auto self = shared_from_this();
    if (m_localRenderer) co_await m_localRenderer->initialize();
    if (m_remoteRenderer) co_await m_remoteRenderer->initialize();
    // The callee's microphone and camera stay closed until the user accepts, so the rest of the
    // setup is left to answer().
    if (m_role == CallRole::callee || m_tornDown) co_return;
    const bool opened = co_await setupLocalMedia();
    if (!opened) co_return;
    const bool created = co_await createPeerConnection();
    if (!created) co_return;
    co_await doCall();
}

QCoro::Task<bool> CallSession::setupLocalMedia() {
    std::shared_ptr<platform::MediaStream> stream;
    try {
        // Thrown inside the try so that a system without WebRTC ends in the same message as a
        // device that does not open.
        if (!m_services.webrtc) throw platform::WebRtcError("this system offers no WebRTC");
        auto opening = m_services.webrtc->getUserMedia(captureConstraints(m_video));
        auto opened = co_await std::move(opening);
        stream = std::move(opened);
    } catch (const std::exception &failure) {
        logTagged(kTag) << "could not open the local media:" << failure.what();
        if (!m_tornDown) setError(call_texts::kMediaBlocked.in(m_services.locale->strings()));
        co_return false;
    }
    // A teardown during the wait found m_localStream still empty, so nobody else would release
    // this stream.
    if (m_tornDown) {
        co_await releaseStream(std::move(stream));
        co_return false;
    }
    m_localStream = stream;
    if (m_video && m_localRenderer) m_localRenderer->setSource(m_localStream);
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<bool> CallSession::createPeerConnection() {
    auto configuration = co_await m_services.iceConfig->configuration();
    if (m_tornDown) co_return false;
    auto creating = m_services.webrtc->createPeerConnection(std::move(configuration));
    auto connection = co_await std::move(creating);
    if (m_tornDown) {
        co_await releasePeerConnection(std::move(connection));
        co_return false;
    }
    // From here on teardown() closes the connection itself, which is why the exit further down
    // only returns; before this line it has to be released by hand.
    m_peerConnection = connection;
    // The handlers go in before the tracks and the offer, because candidates begin to come once
    // the local description is set.
    watchPeerConnection();
    if (m_localStream) {
        const auto stream = m_localStream;
        auto tracks = stream->audioTracks();
        for (const auto &track : stream->videoTracks()) tracks.push_back(track);
        for (const auto &track : tracks) {
            co_await connection->addTrack(track, stream);
            if (m_tornDown) co_return false;
        }
    }
    co_return true;
}

void CallSession::watchPeerConnection() {
    // The connection belongs to the session, so handlers holding a shared_ptr could form a cycle
    // that keeps both alive; an event that comes after the session is gone finds lock() null and
    // does nothing.
    std::weak_ptr<CallSession> weak = weak_from_this();
    platform::PeerConnectionEvents events;
    events.onIceCandidate = [weak](const platform::IceCandidate &candidate) {
        if (auto self = weak.lock()) self->onLocalCandidate(candidate);
    };
    events.onIceConnectionState = [weak](platform::IceConnectionState state) {
        if (auto self = weak.lock()) self->onIceConnectionState(state);
    };
    events.onTrack = [weak](const QString &kind, std::vector<std::shared_ptr<platform::MediaStream>> streams) {
        if (auto self = weak.lock()) self->onRemoteTrack(kind, streams);
    };
    m_peerConnection->setEvents(std::move(events));
}

void CallSession::onLocalCandidate(const platform::IceCandidate &candidate) {
    // An empty candidate only marks the end of gathering and is not sent.
    if (m_tornDown || candidate.candidate.isEmpty()) return;
    if (auto api = outgoing())
        api->sendIceCandidate(candidate.candidate, candidate.sdpMLineIndex.value_or(0),
                              candidate.sdpMid.value_or(QString()), m_peerPhone);
}

void CallSession::onIceConnectionState(platform::IceConnectionState state) {
    if (m_tornDown) return;
    using State = platform::IceConnectionState;
    // Completed usually follows Connected; the second report finds m_connected set and emits
    // nothing.
    if (state == State::Connected || state == State::Completed) {
        if (m_connected) return;
        m_connected = true;
        m_errorMessage.reset();
        Q_EMIT changed();
    } else if (state == State::Failed) {
        setError(call_texts::kConnectionFailed.in(m_services.locale->strings()));
    }
}

void CallSession::onRemoteTrack(const QString &kind, const std::vector<std::shared_ptr<platform::MediaStream>> &streams) {
    if (m_tornDown || kind != QLatin1String("video") || streams.empty()) return;
    if (m_remoteRenderer) m_remoteRenderer->setSource(streams.front());
    m_hasRemoteVideo = true;
    Q_EMIT changed();
}

QCoro::Task<void> CallSession::doCall() {
    const auto connection = m_peerConnection;
    if (!connection) co_return;
    auto constraints = WebrtcIceConfig::offerAnswerConstraints(m_video);
    auto offer = co_await connection->createOffer(std::move(constraints));
    if (m_tornDown) co_return;
    // The offer is set locally before it is sent, so reSendOffer() can read it back from the
    // connection and the peer's answer finds it in place.
    co_await connection->setLocalDescription(offer);
    if (m_tornDown) co_return;
    if (auto api = outgoing()) api->sendCallOffer(m_peerPhone, m_video, offer.sdp);
}

QCoro::Task<void> CallSession::answer() {
    auto self = shared_from_this();
    if (m_answering || m_tornDown) co_return;
    // Set before the first wait, so a second call during the media setup starts nothing; it is not
    // cleared, so a failed answer is not tried again.
    m_answering = true;
    if (m_role == CallRole::callee && !m_peerConnection) {
        const bool opened = co_await setupLocalMedia();
        if (!opened) co_return;
        const bool created = co_await createPeerConnection();
        if (!created) co_return;
    }
    const auto connection = m_peerConnection;
    if (!connection || !m_pendingRemoteOffer) co_return;
    // The order matters: candidates can be added only after the remote description, and an answer
    // can be created only for an offer already applied.
    co_await connection->setRemoteDescription(*m_pendingRemoteOffer);
    if (m_tornDown) co_return;
    co_await drainIceQueue();
    if (m_tornDown) co_return;
    auto constraints = WebrtcIceConfig::offerAnswerConstraints(m_video);
    auto answer = co_await connection->createAnswer(std::move(constraints));
    if (m_tornDown) co_return;
    co_await connection->setLocalDescription(answer);
    if (m_tornDown) co_return;
    if (auto api = outgoing()) api->sendCallAnswer(m_peerPhone, answer.sdp);
    m_connected = true;
    Q_EMIT changed();
}

QCoro::Task<void> CallSession::applyRemoteAnswer(QString sdp) {
    auto self = shared_from_this();
    const auto connection = m_peerConnection;
    if (!connection || m_tornDown) co_return;
    auto description = platform::SessionDescription{QStringLiteral("answer"), sdp};
    co_await connection->setRemoteDescription(std::move(description));
    if (m_tornDown) co_return;
    co_await drainIceQueue();
}

QCoro::Task<void> CallSession::addRemoteIceCandidate(platform::IceCandidate candidate) {
    auto self = shared_from_this();
    // Refused by length before counting, so an overlong candidate uses up none of the 64 places:
    // 4096 characters pass, 4097 do not.
    if (candidate.candidate.size() > kMaxRemoteCandidateLength ||
        candidate.sdpMid.value_or(QString()).size() > kMaxRemoteCandidateLength) {
        logTagged(kTag) << "dropped a remote candidate longer than" << kMaxRemoteCandidateLength << "characters";
        co_return;
    }
    if (m_remoteCandidatesTaken >= kMaxRemoteCandidates) {
        logTagged(kTag) << "dropped a remote candidate: this call took" << kMaxRemoteCandidates << "already";
        co_return;
    }
    // Counted before the wait, so calls that overlap cannot pass the limit together; the 64th
    // candidate raises the count to 64 and the 65th is dropped.
    ++m_remoteCandidatesTaken;
    const auto connection = m_peerConnection;
    if (connection && !m_tornDown) {
        // A candidate cannot be added until there is a remote description, so without one it goes
        // to the queue.
        auto remote = co_await connection->remoteDescription();
        if (remote && !m_tornDown) {
            co_await connection->addIceCandidate(std::move(candidate));
            co_return;
        }
    }
    m_pendingRemoteCandidates.append(std::move(candidate));
}

QCoro::Task<void> CallSession::drainIceQueue() {
    const auto connection = m_peerConnection;
    if (!connection) co_return;
    // Candidates that come while a batch is being added wait for the next
    // round, so none is lost and the order of arrival holds.
    while (!m_pendingRemoteCandidates.isEmpty() && !m_tornDown) {
        // Taking the whole list out leaves an empty one for candidates that arrive during the
        // waits, so appending cannot disturb the loop.
        const auto batch = std::exchange(m_pendingRemoteCandidates, {});
        for (const auto &candidate : batch) co_await connection->addIceCandidate(candidate);
    }
}

QCoro::Task<void> CallSession::reSendOffer() {
    auto self = shared_from_this();
    const auto connection = m_peerConnection;
    if (!connection || m_role != CallRole::caller || m_connected || m_tornDown) co_return;
    // No local description yet means the setup has not reached that point, and sending the offer
    // is left to doCall(). Otherwise the same SDP is sent again; no new offer is created.
    auto local = co_await connection->localDescription();
    if (!local || m_tornDown) co_return;
    logTagged(kTag) << "Re-sending offer to" << m_peerPhone;
    if (auto api = outgoing()) api->sendCallOffer(m_peerPhone, m_video, local->sdp);
}

QCoro::Task<void> CallSession::switchCamera() {
    auto self = shared_from_this();
    if (!m_localStream || m_tornDown) co_return;
    const auto tracks = m_localStream->videoTracks();
    if (tracks.empty()) co_return;
    co_await tracks.front()->switchCamera();
}

QCoro::Task<void> CallSession::teardown() {
    auto self = shared_from_this();
    if (m_tornDown) co_return;
    // Set before the first wait, so a second teardown returns at once and suspended steps see it
    // when they resume.
    m_tornDown = true;
    try {
        if (m_peerConnection) {
            co_await m_peerConnection->close();
            co_await m_peerConnection->dispose();
        }
        if (m_localStream) {
            for (const auto &track : m_localStream->audioTracks()) track->stop();
            for (const auto &track : m_localStream->videoTracks()) track->stop();
            co_await m_localStream->dispose();
        }
        if (m_localRenderer) co_await m_localRenderer->dispose();
        if (m_remoteRenderer) co_await m_remoteRenderer->dispose();
    } catch (const std::exception &failure) {
        logTagged(kTag) << "teardown stopped:" << failure.what();
    } catch (...) {
    }
}

void CallSession::setConnectionError() {
    setError(call_texts::kConnectionFailed.in(m_services.locale->strings()));
}

void CallSession::setError(const QString &message) {
    m_errorMessage = message;
    Q_EMIT changed();
}

std::shared_ptr<WebSocketOutgoingApi> CallSession::outgoing() const {
    return m_services.outgoing ? m_services.outgoing() : nullptr;
}

} // namespace velorin
