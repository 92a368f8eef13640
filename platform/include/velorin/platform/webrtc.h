#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velorin::platform {

// WebRTC as the calls use it: local capture, peer connections, session
// descriptions, ICE candidates and video frames. Every callback and every
// completion runs on the thread that made the object (the UI thread); an
// implementation hands over what its own threads produce.

struct SessionDescription {
    // "offer" or "answer".
    QString type;
    QString sdp;
};

struct IceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;
};

enum class IceConnectionState { New, Checking, Connected, Completed, Failed, Disconnected, Closed };

// A step the facility could not take: a device that does not open, a
// description or candidate the peer connection refuses.
class WebRtcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MediaStreamTrack {
public:
    virtual ~MediaStreamTrack() = default;
    // "audio" or "video".
    virtual QString kind() const = 0;
    virtual void stop() = 0;
    // A video track moves to the next camera the system lists; nothing
    // happens with one camera or for an audio track.
    virtual QCoro::Task<void> switchCamera() = 0;
};

class MediaStream {
public:
    virtual ~MediaStream() = default;
    virtual std::vector<std::shared_ptr<MediaStreamTrack>> audioTracks() const = 0;
    virtual std::vector<std::shared_ptr<MediaStreamTrack>> videoTracks() const = 0;
    virtual QCoro::Task<void> dispose() = 0;
};

// The surface a video view draws from.
class VideoRenderer {
public:
    using FrameListener = std::function<void(const QImage &frame)>;
    virtual ~VideoRenderer() = default;
    virtual QCoro::Task<void> initialize() = 0;
    // Null stops the frames.
    virtual void setSource(std::shared_ptr<MediaStream> stream) = 0;
    // Told of the newest frame only: frames that come while one waits for
    // the UI thread replace it.
    virtual void setFrameListener(FrameListener listener) = 0;
    virtual QImage latestFrame() const = 0;
    virtual QCoro::Task<void> dispose() = 0;
};

struct PeerConnectionEvents {
    std::function<void(const IceCandidate &candidate)> onIceCandidate;
    std::function<void(IceConnectionState state)> onIceConnectionState;
    // A remote track arrived, with the streams it belongs to.
    std::function<void(const QString &kind, std::vector<std::shared_ptr<MediaStream>> streams)> onTrack;
};

class PeerConnection {
public:
    virtual ~PeerConnection() = default;
    virtual void setEvents(PeerConnectionEvents events) = 0;
    virtual QCoro::Task<void> addTrack(std::shared_ptr<MediaStreamTrack> track, std::shared_ptr<MediaStream> stream) = 0;
    // `constraints`: {"mandatory": {"OfferToReceiveAudio", "OfferToReceiveVideo"}, "optional": []}.
    virtual QCoro::Task<SessionDescription> createOffer(QVariantMap constraints) = 0;
    virtual QCoro::Task<SessionDescription> createAnswer(QVariantMap constraints) = 0;
    virtual QCoro::Task<void> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<void> setRemoteDescription(SessionDescription description) = 0;
    virtual QCoro::Task<std::optional<SessionDescription>> localDescription() = 0;
    virtual QCoro::Task<std::optional<SessionDescription>> remoteDescription() = 0;
    virtual QCoro::Task<void> addIceCandidate(IceCandidate candidate) = 0;
    virtual QCoro::Task<void> close() = 0;
    virtual QCoro::Task<void> dispose() = 0;
};

class WebRtc {
public:
    static constexpr const char *kInterfaceName = "velorin.WebRtc";
    virtual ~WebRtc() = default;

    // `constraints`: {"audio": true, "video": false or a map of wishes}.
    // Fails with `WebRtcError` when a device cannot be opened.
    virtual QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(QVariantMap constraints) = 0;
    // `configuration`: {"iceServers": [{"urls", "username", "credential"}], ...}.
    virtual QCoro::Task<std::shared_ptr<PeerConnection>> createPeerConnection(QVariantMap configuration) = 0;
    virtual std::shared_ptr<VideoRenderer> createVideoRenderer() = 0;
};

} // namespace velorin::platform
