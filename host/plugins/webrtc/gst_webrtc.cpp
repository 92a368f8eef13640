/*
 * Hands out the GStreamer-backed capture stream, peer connection and video renderer behind the
 * platform's interfaces. The test-media flag given at construction goes along with each capture
 * and connection. A renderer gets its frames through a listener it registers on its source's feed,
 * and that listener must come off before the renderer goes.
 */
#include "plugins/webrtc/gst_webrtc.h"

#include "plugins/webrtc/gst_capture.h"
#include "plugins/webrtc/gst_handoff.h"
#include "plugins/webrtc/gst_peer_connection.h"

#include <QByteArray>

namespace velorin::host {

namespace {

class GstVideoRenderer : public platform::VideoRenderer {
public:
    ~GstVideoRenderer() override { detach(); }
    QCoro::Task<void> initialize() override { co_return; }
    void setSource(std::shared_ptr<platform::MediaStream> stream) override {
        // The old feed's listener goes first, since m_listenerId has room for one id. A null
        // stream, or one that is no GstVideoStream, then leaves the renderer without a source.
        detach();
        m_source = std::dynamic_pointer_cast<GstVideoStream>(stream);
        if (!m_source || !m_source->videoFeed()) return;
        m_listenerId = m_source->videoFeed()->addListener([this](const QImage &frame) {
            // Read anew at each frame, so setFrameListener() may be called before or after
            // setSource().
            if (m_listener) m_listener(frame);
        });
    }
    void setFrameListener(FrameListener listener) override { m_listener = std::move(listener); }
    QImage latestFrame() const override {
        return m_source && m_source->videoFeed() ? m_source->videoFeed()->latest() : QImage();
    }
    QCoro::Task<void> dispose() override {
        detach();
        m_listener = {};
        co_return;
    }

private:
    void detach() {
        // Feed ids start at 1, so 0 means no listener, and a second detach() does nothing.
        if (m_source && m_source->videoFeed() && m_listenerId) m_source->videoFeed()->removeListener(m_listenerId);
        m_listenerId = 0;
        m_source.reset();
    }

    std::shared_ptr<GstVideoStream> m_source;
    FrameListener m_listener;
    int m_listenerId = 0;
};

} // namespace

int &livePipelines() {
    static int count = 0;
    return count;
}

GstWebRtc::GstWebRtc(bool testMedia) : m_testMedia(testMedia) {}

// A repeated gst_init does nothing, so both callers may come first.
void GstWebRtc::ensureStarted() {
    // GStreamer starts with the first call, not with the program.
    gst_init(nullptr, nullptr);
}

bool GstWebRtc::testMediaRequested() {
#if VELORIN_ALLOW_TEST_MEDIA
    return qgetenv("VELORIN_TEST_MEDIA") == "1";
#else
    return false;
#endif
}

QCoro::Task<std::shared_ptr<platform::MediaStream>> GstWebRtc::getUserMedia(QVariantMap constraints) {
    ensureStarted();
    // Only a map asks for video: a plain `true` gives false here.
    const bool video = constraints.value(QStringLiteral("video")).typeId() == QMetaType::QVariantMap;
    auto sources = GstCaptureSources{m_testMedia};
    auto stream = co_await GstCaptureStream::open(sources, video);
    std::shared_ptr<platform::MediaStream> opened = stream;
    co_return opened;
}

QCoro::Task<std::shared_ptr<platform::PeerConnection>> GstWebRtc::createPeerConnection(QVariantMap configuration) {
    ensureStarted();
    auto options = GstPeerOptions{m_testMedia};
    std::shared_ptr<platform::PeerConnection> connection =
        std::make_shared<GstPeerConnection>(configuration, options);
    co_return connection;
}

std::shared_ptr<platform::VideoRenderer> GstWebRtc::createVideoRenderer() {
    return std::make_shared<GstVideoRenderer>();
}

} // namespace velorin::host
