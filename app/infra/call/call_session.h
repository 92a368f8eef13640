#pragma once

#include <velorin/platform/webrtc.h>

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class LocaleSource;
class WebrtcIceConfig;
class WebSocketOutgoingApi;

enum class CallRole { caller, callee };
// "CallRole.caller" or "CallRole.callee".
QString callRoleText(CallRole role);

// One voice or video call with one peer: the local microphone (and camera),
// the peer connection, the offer and answer, the candidates both ways, the
// connection state and the two video surfaces. `changed` tells of every
// change a screen shows. Held through a `std::shared_ptr`: each step keeps
// the session alive until it ends. A teardown while a step waits stops the
// step at its next turn and releases what that step had just opened.
class CallSession : public QObject, public std::enable_shared_from_this<CallSession> {
    Q_OBJECT
public:
    // A remote candidate is one short line; a longer one (its candidate
    // text or its media id) is refused whenever it comes.
    static constexpr qsizetype kMaxRemoteCandidateLength = 4096;
    // Remote candidates one call takes, whether they wait for the remote
    // description (a callee that has not answered yet) or go to the peer
    // connection at once; a real peer trickles a dozen or so, and the ones
    // beyond this are dropped.
    static constexpr qsizetype kMaxRemoteCandidates = 64;

    struct Services {
        std::shared_ptr<platform::WebRtc> webrtc;
        std::shared_ptr<const WebrtcIceConfig> iceConfig;
        // The connection's outgoing frames of the moment; null while none.
        std::function<std::shared_ptr<WebSocketOutgoingApi>()> outgoing;
        std::shared_ptr<const LocaleSource> locale;
    };

    CallSession(Services services, bool video, QString displayName, QString peerPhone,
                std::optional<QString> photoUrl, CallRole role,
                std::optional<platform::SessionDescription> pendingRemoteOffer = std::nullopt);
    ~CallSession() override;

    // Caller: renderers, media, peer connection, offer sent. Callee: the
    // renderers only. A device that does not open sets the media error.
    QCoro::Task<void> init();
    // The user accepted. Runs once: a second call while the first runs, or
    // after it, starts nothing.
    QCoro::Task<void> answer();
    QCoro::Task<void> applyRemoteAnswer(QString sdp);
    QCoro::Task<void> addRemoteIceCandidate(platform::IceCandidate candidate);
    QCoro::Task<void> reSendOffer();
    QCoro::Task<void> switchCamera();
    // Releases everything once; never fails.
    QCoro::Task<void> teardown();
    // A start that failed on the way: the connection error is shown and the
    // screen ends the call.
    void setConnectionError();

    CallRole role() const { return m_role; }
    const QString &peerPhone() const { return m_peerPhone; }
    const QString &displayName() const { return m_displayName; }
    const std::optional<QString> &photoUrl() const { return m_photoUrl; }
    bool video() const { return m_video; }
    bool connected() const { return m_connected; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool hasRemoteVideo() const { return m_hasRemoteVideo; }
    bool tornDown() const { return m_tornDown; }
    bool hasPeerConnection() const { return static_cast<bool>(m_peerConnection); }
    qsizetype pendingRemoteCandidates() const { return m_pendingRemoteCandidates.size(); }
    const std::shared_ptr<platform::VideoRenderer> &localRenderer() const { return m_localRenderer; }
    const std::shared_ptr<platform::VideoRenderer> &remoteRenderer() const { return m_remoteRenderer; }

Q_SIGNALS:
    void changed();

private:
    // False when the media could not be opened (the error is set) or the
    // session was torn down meanwhile.
    QCoro::Task<bool> setupLocalMedia();
    // False when the session was torn down meanwhile.
    QCoro::Task<bool> createPeerConnection();
    QCoro::Task<void> doCall();
    QCoro::Task<void> drainIceQueue();
    void watchPeerConnection();
    void onLocalCandidate(const platform::IceCandidate &candidate);
    void onIceConnectionState(platform::IceConnectionState state);
    void onRemoteTrack(const QString &kind, const std::vector<std::shared_ptr<platform::MediaStream>> &streams);
    void setError(const QString &message);
    std::shared_ptr<WebSocketOutgoingApi> outgoing() const;

    Services m_services;
    CallRole m_role;
    QString m_peerPhone;
    QString m_displayName;
    std::optional<QString> m_photoUrl;
    bool m_video;
    std::optional<platform::SessionDescription> m_pendingRemoteOffer;
    std::shared_ptr<platform::PeerConnection> m_peerConnection;
    std::shared_ptr<platform::MediaStream> m_localStream;
    QList<platform::IceCandidate> m_pendingRemoteCandidates;
    // Remote candidates taken so far, queued or added.
    qsizetype m_remoteCandidatesTaken = 0;
    std::shared_ptr<platform::VideoRenderer> m_localRenderer;
    std::shared_ptr<platform::VideoRenderer> m_remoteRenderer;
    bool m_connected = false;
    std::optional<QString> m_errorMessage;
    bool m_hasRemoteVideo = false;
    bool m_tornDown = false;
    bool m_answering = false;
};

} // namespace velorin
