/*
 * Stands in for a WebRTC stack with no real media or network. Its asynchronous operations await
 * step, which logs a name and, while the test is holding, parks the call on a gate of its own.
 * Their effects on counters and fields come after that wait, so a held operation is logged but not
 * yet done. Tracks, streams, renderers and connections keep a plain reference to the
 * ScriptedWebRtc that made them, which must outlive their use of it.
 */
#include "support/fakes/scripted_webrtc.h"

#include "core/utils/async_event.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace velorin::test {

namespace {

// Stopping is logged directly and not through step, so it is never held. A camera switch can be
// held, and counts only once its gate opens.
class ScriptedTrack : public platform::MediaStreamTrack {
public:
    ScriptedTrack(ScriptedWebRtc &owner, QString kind) : m_owner(owner), m_kind(std::move(kind)) {}
    QString kind() const override { return m_kind; }
    // A stop is a step of its own, so a test sees it in order with the
    // stream's release.
    void stop() override { m_owner.steps.append(QStringLiteral("stopTrack ") + m_kind); }
    QCoro::Task<void> switchCamera() override {
        co_await m_owner.step(QStringLiteral("switchCamera"));
        ++m_owner.cameraSwitches;
    }

private:
    ScriptedWebRtc &m_owner;
    QString m_kind;
};

class ScriptedStream : public platform::MediaStream {
public:
    ScriptedStream(ScriptedWebRtc &owner, bool video) : m_owner(owner) {
        // The audio track is there whatever was asked for; only video depends on the request.
        m_audio.push_back(std::make_shared<ScriptedTrack>(owner, QStringLiteral("audio")));
        if (video) m_video.push_back(std::make_shared<ScriptedTrack>(owner, QStringLiteral("video")));
        // Counts streams, not tracks: one with audio and video adds one, and dispose takes it off
        // again.
        ++m_owner.openCaptures;
    }
    std::vector<std::shared_ptr<platform::MediaStreamTrack>> audioTracks() const override { return m_audio; }
    std::vector<std::shared_ptr<platform::MediaStreamTrack>> videoTracks() const override { return m_video; }
    QCoro::Task<void> dispose() override {
        co_await m_owner.step(QStringLiteral("disposeStream"));
        // Tested after the wait, so of two disposals held together the first to resume lowers the
        // count and the other does nothing. Both still appear in the steps.
        if (m_disposed) co_return;
        m_disposed = true;
        --m_owner.openCaptures;
    }

private:
    ScriptedWebRtc &m_owner;
    std::vector<std::shared_ptr<platform::MediaStreamTrack>> m_audio;
    std::vector<std::shared_ptr<platform::MediaStreamTrack>> m_video;
    bool m_disposed = false;
};

// No frames flow here: the source and the listener are only kept, and the latest frame is a null
// image. Unlike a stream, a renderer disposed twice is counted twice.
class ScriptedRenderer : public platform::VideoRenderer {
public:
    explicit ScriptedRenderer(ScriptedWebRtc &owner) : m_owner(owner) {}
    QCoro::Task<void> initialize() override {
        co_await m_owner.step(QStringLiteral("initRenderer"));
        ++m_owner.renderersInitialised;
    }
    void setSource(std::shared_ptr<platform::MediaStream> stream) override { m_source = std::move(stream); }
    void setFrameListener(FrameListener listener) override { m_listener = std::move(listener); }
    QImage latestFrame() const override { return {}; }
    QCoro::Task<void> dispose() override {
        co_await m_owner.step(QStringLiteral("disposeRenderer"));
        ++m_owner.renderersDisposed;
    }

private:
    ScriptedWebRtc &m_owner;
    std::shared_ptr<platform::MediaStream> m_source;
    FrameListener m_listener;
};

} // namespace

ScriptedPeerConnection::ScriptedPeerConnection(ScriptedWebRtc &owner) : m_owner(owner) {
    // Lowered in dispose and not in the destructor, so a connection dropped without being disposed
    // still counts as live.
    ++m_owner.livePeerConnections;
}

ScriptedPeerConnection::~ScriptedPeerConnection() = default;

void ScriptedPeerConnection::setEvents(platform::PeerConnectionEvents events) {
    m_events = std::move(events);
}

QCoro::Task<void> ScriptedPeerConnection::addTrack(std::shared_ptr<platform::MediaStreamTrack> track,
                                                   std::shared_ptr<platform::MediaStream>) {
    co_await m_owner.step(QStringLiteral("addTrack"));
    addedTrackKinds.append(track->kind());
}

QCoro::Task<platform::SessionDescription> ScriptedPeerConnection::createOffer(QVariantMap constraints) {
    co_await m_owner.step(QStringLiteral("createOffer"));
    // Offers and answers share this field, so it shows whichever finished its step last. The
    // constraints are taken by value, which keeps them alive in the coroutine's frame during a
    // hold.
    lastConstraints = constraints;
    co_return platform::SessionDescription{QStringLiteral("offer"), QStringLiteral("v=0 offer")};
}

QCoro::Task<platform::SessionDescription> ScriptedPeerConnection::createAnswer(QVariantMap constraints) {
    co_await m_owner.step(QStringLiteral("createAnswer"));
    lastConstraints = constraints;
    co_return platform::SessionDescription{QStringLiteral("answer"), QStringLiteral("v=0 answer")};
}

QCoro::Task<void> ScriptedPeerConnection::setLocalDescription(platform::SessionDescription description) {
    co_await m_owner.step(QStringLiteral("setLocalDescription"));
    // Stored after the wait: while this call is held, localDescription still has the earlier value
    // to read.
    local = std::move(description);
}

QCoro::Task<void> ScriptedPeerConnection::setRemoteDescription(platform::SessionDescription description) {
    co_await m_owner.step(QStringLiteral("setRemoteDescription"));
    remote = std::move(description);
}

QCoro::Task<std::optional<platform::SessionDescription>> ScriptedPeerConnection::localDescription() {
    co_await m_owner.step(QStringLiteral("localDescription"));
    // Read after the wait, so a description set while this call was held is the one returned. The
    // remote side does the opposite.
    auto copy = local;
    co_return copy;
}

QCoro::Task<std::optional<platform::SessionDescription>> ScriptedPeerConnection::remoteDescription() {
    // Read when asked: the answer can be out of date once it arrives.
    auto copy = remote;
    co_await m_owner.step(QStringLiteral("remoteDescription"));
    co_return copy;
}

QCoro::Task<void> ScriptedPeerConnection::addIceCandidate(platform::IceCandidate candidate) {
    co_await m_owner.step(QStringLiteral("addIceCandidate"));
    addedCandidates.push_back(std::move(candidate));
}

QCoro::Task<void> ScriptedPeerConnection::close() {
    co_await m_owner.step(QStringLiteral("closePeerConnection"));
    // Closing leaves the live count alone; only dispose lowers it.
    closed = true;
}

QCoro::Task<void> ScriptedPeerConnection::dispose() {
    co_await m_owner.step(QStringLiteral("disposePeerConnection"));
    // A repeated disposal is logged again but must not lower the live count a second time.
    if (disposed) co_return;
    disposed = true;
    --m_owner.livePeerConnections;
}

void ScriptedPeerConnection::emitCandidate(const platform::IceCandidate &candidate) const {
    // Without a handler set through setEvents the event is dropped, not kept for later.
    if (m_events.onIceCandidate) m_events.onIceCandidate(candidate);
}

void ScriptedPeerConnection::emitState(platform::IceConnectionState state) const {
    if (m_events.onIceConnectionState) m_events.onIceConnectionState(state);
}

void ScriptedPeerConnection::emitTrack(const QString &kind,
                                       std::vector<std::shared_ptr<platform::MediaStream>> streams) const {
    if (m_events.onTrack) m_events.onTrack(kind, std::move(streams));
}

ScriptedWebRtc::ScriptedWebRtc() = default;

ScriptedWebRtc::~ScriptedWebRtc() {
    // Opens the gates while the members still exist, because a held call uses the steps and
    // counters when it goes on.
    releaseAll();
}

QCoro::Task<std::shared_ptr<platform::MediaStream>> ScriptedWebRtc::getUserMedia(QVariantMap constraints) {
    co_await step(QStringLiteral("getUserMedia"));
    lastMediaConstraints = constraints;
    // Comes after the step and the recorded constraints, so a refused request shows in both. The
    // test can also decide on the refusal while the call is held.
    if (refuseMedia) throw platform::WebRtcError("the device is in use");
    // Only a map counts as a request for video. A plain true gives a stream with audio alone, just
    // as false or a missing entry does.
    const bool video = constraints.value(QStringLiteral("video")).typeId() == QMetaType::QVariantMap;
    std::shared_ptr<platform::MediaStream> stream = std::make_shared<ScriptedStream>(*this, video);
    co_return stream;
}

QCoro::Task<std::shared_ptr<platform::PeerConnection>> ScriptedWebRtc::createPeerConnection(QVariantMap configuration) {
    co_await step(QStringLiteral("createPeerConnection"));
    // Thrown before the connection is made, so neither the live count nor the list of connections
    // changes.
    if (refusePeerConnection) throw platform::WebRtcError("no peer connection");
    auto connection = std::make_shared<ScriptedPeerConnection>(*this);
    connection->configuration = configuration;
    peerConnections.push_back(connection);
    std::shared_ptr<platform::PeerConnection> made = connection;
    co_return made;
}

std::shared_ptr<platform::VideoRenderer> ScriptedWebRtc::createVideoRenderer() {
    return std::make_shared<ScriptedRenderer>(*this);
}

QCoro::Task<void> ScriptedWebRtc::step(QString name) {
    // Logged before the hold is checked, so steps shows the order in which calls were made, not
    // the order in which they finished. With three calls held, all three names are there before
    // the first gate opens.
    steps.append(name);
    if (!m_holding) co_return;
    auto gate = std::make_shared<AsyncEvent>();
    // The queue and this coroutine share the gate, since releaseNext takes it off the queue before
    // the wait is over.
    m_held.push_back(gate);
    co_await gate->wait();
}

bool ScriptedWebRtc::releaseNext() {
    if (m_held.empty()) return false;
    auto gate = m_held.front();
    // Taken off the queue before it is set, so code that goes on from there and releases again
    // finds the next gate, not this one.
    m_held.pop_front();
    gate->set();
    return true;
}

void ScriptedWebRtc::releaseAll() {
    // The queue is looked at afresh each time, so gates added during the loop are opened too.
    while (releaseNext()) {
    }
}

void ScriptedWebRtc::settle() {
    // Opening a gate can lead a flow to its next held step, so events and releases alternate until
    // nothing waits. The limit ends the loop for a flow that keeps parking new calls. Holding
    // itself stays switched on.
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (m_held.empty()) {
            // An empty queue may only mean that the next step has not started yet, so events get a
            // second pass before this counts as settled.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (m_held.empty()) return;
        }
        releaseAll();
    }
}

} // namespace velorin::test
