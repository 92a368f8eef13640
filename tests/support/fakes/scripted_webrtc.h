#pragma once

#include <velorin/platform/webrtc.h>

#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace velorin {
class AsyncEvent;
}

namespace velorin::test {

class ScriptedWebRtc;

// A peer connection that records what the session does to it and lets the
// test play the network's part: local candidates, ICE states, remote tracks.
class ScriptedPeerConnection : public platform::PeerConnection {
public:
    explicit ScriptedPeerConnection(ScriptedWebRtc &owner);
    ~ScriptedPeerConnection() override;

    void setEvents(platform::PeerConnectionEvents events) override;
    QCoro::Task<void> addTrack(std::shared_ptr<platform::MediaStreamTrack> track,
                               std::shared_ptr<platform::MediaStream> stream) override;
    QCoro::Task<platform::SessionDescription> createOffer(QVariantMap constraints) override;
    QCoro::Task<platform::SessionDescription> createAnswer(QVariantMap constraints) override;
    QCoro::Task<void> setLocalDescription(platform::SessionDescription description) override;
    QCoro::Task<void> setRemoteDescription(platform::SessionDescription description) override;
    QCoro::Task<std::optional<platform::SessionDescription>> localDescription() override;
    QCoro::Task<std::optional<platform::SessionDescription>> remoteDescription() override;
    QCoro::Task<void> addIceCandidate(platform::IceCandidate candidate) override;
    QCoro::Task<void> close() override;
    QCoro::Task<void> dispose() override;

    void emitCandidate(const platform::IceCandidate &candidate) const;
    void emitState(platform::IceConnectionState state) const;
    void emitTrack(const QString &kind, std::vector<std::shared_ptr<platform::MediaStream>> streams) const;

    QVariantMap configuration;
    QVariantMap lastConstraints;
    QStringList addedTrackKinds;
    std::vector<platform::IceCandidate> addedCandidates;
    std::optional<platform::SessionDescription> local;
    std::optional<platform::SessionDescription> remote;
    bool closed = false;
    bool disposed = false;

private:
    ScriptedWebRtc &m_owner;
    platform::PeerConnectionEvents m_events;
};

// The WebRTC facility of the tests. Every step can be held until the test
// releases it, so a test can end a call in the middle of any step; it counts
// what is open, and can refuse the devices or the peer connection.
class ScriptedWebRtc : public platform::WebRtc {
public:
    ScriptedWebRtc();
    ~ScriptedWebRtc() override;

    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(QVariantMap constraints) override;
    QCoro::Task<std::shared_ptr<platform::PeerConnection>> createPeerConnection(QVariantMap configuration) override;
    std::shared_ptr<platform::VideoRenderer> createVideoRenderer() override;

    // While held, each step waits until `releaseNext` or `releaseAll`.
    void holdSteps(bool hold) { m_holding = hold; }
    bool releaseNext();
    void releaseAll();
    // Releases steps and runs the event loop until no step waits.
    void settle();
    qsizetype heldSteps() const { return static_cast<qsizetype>(m_held.size()); }

    // The name of every step in the order it began ("getUserMedia", "createOffer",
    // ..., "stopTrack audio").
    QStringList steps;
    bool refuseMedia = false;
    bool refusePeerConnection = false;
    QVariantMap lastMediaConstraints;
    // Open captures (streams not disposed), peer connections not disposed,
    // and every peer connection made.
    int openCaptures = 0;
    int livePeerConnections = 0;
    int renderersInitialised = 0;
    int renderersDisposed = 0;
    int cameraSwitches = 0;
    std::vector<std::shared_ptr<ScriptedPeerConnection>> peerConnections;

    // Begins a step: recorded, then held while holding.
    QCoro::Task<void> step(QString name);

private:
    bool m_holding = false;
    std::deque<std::shared_ptr<AsyncEvent>> m_held;
};

} // namespace velorin::test
