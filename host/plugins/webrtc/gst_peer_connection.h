#pragma once

#include "plugins/webrtc/gst_capture.h"

#include <velorin/platform/webrtc.h>

#include <QObject>
#include <QString>

#include <gst/gst.h>

#include <atomic>
#include <memory>

namespace velorin::host {

// What the peer sends us: its video, shown by a renderer.
class GstRemoteStream : public GstVideoStream {
public:
    GstRemoteStream();
    ~GstRemoteStream() override;
    std::vector<std::shared_ptr<platform::MediaStreamTrack>> audioTracks() const override { return {}; }
    std::vector<std::shared_ptr<platform::MediaStreamTrack>> videoTracks() const override { return {}; }
    QCoro::Task<void> dispose() override { co_return; }
    GstVideoFeed *videoFeed() override { return m_feed.get(); }

private:
    std::unique_ptr<GstVideoFeed> m_feed;
};

struct GstPeerOptions {
    // Test sources: 127.0.0.1 joins each ICE agent, no STUN is asked, and
    // received audio plays into a silent sink.
    bool testMedia = false;
};

// One peer connection: a pipeline of its own around webrtcbin (max-bundle),
// Opus (payload 111) and VP8 (payload 96) out, the same decoded in. Signals
// and promise answers of webrtcbin arrive on GStreamer's threads and are
// handed to the UI thread; bus messages are read by a sync handler.
class GstPeerConnection : public QObject, public platform::PeerConnection {
    Q_OBJECT
public:
    GstPeerConnection(const QVariantMap &configuration, GstPeerOptions options);
    ~GstPeerConnection() override;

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

    // The loudness of the audio the peer sends, in dB (RMS of the last 100
    // ms), and how many such readings were above -30 dB.
    double receivedAudioLevel() const { return m_level; }
    int loudReadings() const { return m_loudReadings; }
    const std::shared_ptr<GstRemoteStream> &remoteStream() const { return m_remote; }

    // The m-line index a candidate belongs to: its own, else the line whose
    // "a=mid" is `sdpMid` in `sdp`, else 0.
    static int mlineIndexOf(const platform::IceCandidate &candidate, const QString &sdp);
    // The "a=mid" of m-line `index` in `sdp`, or none.
    static std::optional<QString> midOf(int index, const QString &sdp);

private:
    void configureIce(const QVariantMap &configuration);
    QCoro::Task<platform::SessionDescription> create(const char *signal, const char *field);
    QCoro::Task<void> setDescription(const char *signal, platform::SessionDescription description);
    std::optional<platform::SessionDescription> readDescription(const char *property) const;
    void onPadAdded(GstPad *pad);
    static void onIceCandidate(GstElement *webrtc, guint mline, gchar *candidate, gpointer self);
    static void onIceStateChanged(GstElement *webrtc, GParamSpec *, gpointer self);
    static void onPadAddedThunk(GstElement *webrtc, GstPad *pad, gpointer self);
    static GstBusSyncReply onBusMessage(GstBus *bus, GstMessage *message, gpointer self);

    GstPeerOptions m_options;
    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    platform::PeerConnectionEvents m_events;
    std::shared_ptr<GstRemoteStream> m_remote = std::make_shared<GstRemoteStream>();
    std::vector<std::shared_ptr<GstMediaTap>> m_taps;
    std::atomic<double> m_level{-200.0};
    std::atomic<int> m_loudReadings{0};
    bool m_closed = false;
};

} // namespace velorin::host
