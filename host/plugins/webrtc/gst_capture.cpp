#include "plugins/webrtc/gst_capture.h"

#include "plugins/webrtc/gst_handoff.h"

#include <QDebug>
#include <QTimer>
#include <qcoro/qcorofuture.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

namespace velorin::host {

namespace {

constexpr std::chrono::milliseconds kOpenLimit{5000};
// The call's formats: mono Opus input, and 640 × 480 at 30 frames a second.
constexpr const char *kAudioFormat = "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1";
constexpr const char *kVideoFormat =
    "videoconvert ! videoscale ! videorate ! video/x-raw,width=640,height=480,framerate=30/1,pixel-aspect-ratio=1/1";
const QStringList kTestCameras = {QStringLiteral("videotestsrc is-live=true pattern=smpte"),
                                  QStringLiteral("videotestsrc is-live=true pattern=ball")};

std::atomic<int> g_liveCaptures{0};

} // namespace

GstMediaTap::~GstMediaTap() {
    setConsumer(nullptr);
}

void GstMediaTap::setConsumer(GstElement *appsrc) {
    QMutexLocker locker(&m_lock);
    if (m_consumer) gst_object_unref(m_consumer);
    m_consumer = appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
}

void GstMediaTap::stop() {
    QMutexLocker locker(&m_lock);
    m_stopped = true;
}

void GstMediaTap::push(GstSample *sample) {
    QMutexLocker locker(&m_lock);
    if (!m_consumer || m_stopped) return;
    gst_app_src_push_sample(GST_APP_SRC(m_consumer), sample);
}

void GstCapturePipeline::Opening::settle(const QString &error) {
    if (settled.exchange(true)) return;
    promise.addResult(error);
    promise.finish();
}

GstCapturePipeline::GstCapturePipeline(const QString &description, std::shared_ptr<GstMediaTap> tap,
                                       GstVideoFeed *preview)
    : m_tap(std::move(tap)) {
    m_opening->promise.start();
    GError *error = nullptr;
    m_pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!m_pipeline) {
        m_opening->settle(QString::fromUtf8(error ? error->message : "the capture could not be built"));
        if (error) g_error_free(error);
        return;
    }
    if (error) g_error_free(error);
    ++g_liveCaptures;
    ++livePipelines();
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, &GstCapturePipeline::onBusMessage, this, nullptr);
    gst_object_unref(bus);
    if (GstElement *feed = gst_bin_get_by_name(GST_BIN(m_pipeline), "feed")) {
        // A callback, not a signal: a signal emission per buffer costs more
        // than the hand-over it announces.
        g_object_set(feed, "sync", FALSE, "max-buffers", 4, "drop", TRUE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &GstCapturePipeline::onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(feed), &callbacks, this, nullptr);
        gst_object_unref(feed);
    }
    if (preview)
        if (GstElement *sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "preview")) {
            preview->attach(sink);
            gst_object_unref(sink);
        }
}

GstCapturePipeline::~GstCapturePipeline() {
    m_opening->settle(QStringLiteral("the capture was closed"));
    if (!m_pipeline) return;
    stopPipeline(m_pipeline);
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_pipeline);
    --g_liveCaptures;
    --livePipelines();
}

int GstCapturePipeline::live() {
    return g_liveCaptures;
}

QCoro::Task<void> GstCapturePipeline::open(std::chrono::milliseconds limit) {
    auto opening = m_opening;
    if (m_pipeline && gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        opening->settle(QStringLiteral("the device did not start"));
    QTimer::singleShot(limit, [opening] { opening->settle(QStringLiteral("the device delivered nothing")); });
    auto future = opening->promise.future();
    co_await future;
    const QString error = future.result();
    if (!error.isEmpty()) throw platform::WebRtcError(error.toStdString());
}

GstFlowReturn GstCapturePipeline::onSample(GstAppSink *sink, gpointer data) {
    auto *self = static_cast<GstCapturePipeline *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    self->m_opening->settle(QString());
    self->m_tap->push(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstBusSyncReply GstCapturePipeline::onBusMessage(GstBus *, GstMessage *message, gpointer data) {
    auto *self = static_cast<GstCapturePipeline *>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        self->m_opening->settle(errorTextOf(message, "capture error"));
    }
    // A sync handler that drops a message owns it.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

QString GstCaptureSources::audioSource() const {
    if (testMedia) return QStringLiteral("audiotestsrc is-live=true samplesperbuffer=960 wave=sine freq=440 volume=0.4");
    if (GstElementFactory *pulse = gst_element_factory_find("pulsesrc")) {
        gst_object_unref(pulse);
        return QStringLiteral("pulsesrc");
    }
    return QStringLiteral("autoaudiosrc");
}

QStringList GstCaptureSources::cameras() const {
    if (testMedia) return kTestCameras;
    QStringList found;
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList *devices = gst_device_monitor_get_devices(monitor);
    for (GList *item = devices; item; item = item->next) {
        GstDevice *device = GST_DEVICE(item->data);
        GstStructure *properties = gst_device_get_properties(device);
        const gchar *path = properties ? gst_structure_get_string(properties, "device.path") : nullptr;
        if (path) found.append(QStringLiteral("v4l2src device=%1").arg(QString::fromUtf8(path)));
        if (properties) gst_structure_free(properties);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    if (found.isEmpty()) found.append(QStringLiteral("v4l2src"));
    return found;
}

GstTrack::GstTrack(std::weak_ptr<GstCaptureStream> stream, QString kind, std::shared_ptr<GstMediaTap> tap)
    : m_stream(std::move(stream)), m_kind(std::move(kind)), m_tap(std::move(tap)) {}

void GstTrack::stop() {
    m_tap->stop();
}

QCoro::Task<void> GstTrack::switchCamera() {
    auto stream = m_stream.lock();
    if (!stream || m_kind != QLatin1String("video")) co_return;
    co_await stream->switchCamera();
}

GstCaptureStream::GstCaptureStream(GstCaptureSources sources) : m_sources(sources) {}

GstCaptureStream::~GstCaptureStream() = default;

QCoro::Task<std::shared_ptr<GstCaptureStream>> GstCaptureStream::open(GstCaptureSources sources, bool video) {
    std::shared_ptr<GstCaptureStream> stream(new GstCaptureStream(sources));
    auto audioTap = std::make_shared<GstMediaTap>();
    stream->m_audioTrack = std::make_shared<GstTrack>(stream, QStringLiteral("audio"), audioTap);
    stream->m_audio = std::make_unique<GstCapturePipeline>(
        QStringLiteral("%1 ! %2 ! appsink name=feed").arg(sources.audioSource(), QLatin1String(kAudioFormat)),
        audioTap, nullptr);
    co_await stream->m_audio->open(kOpenLimit);
    if (video) {
        stream->m_preview = std::make_unique<GstVideoFeed>();
        auto videoTap = std::make_shared<GstMediaTap>();
        stream->m_videoTrack = std::make_shared<GstTrack>(stream, QStringLiteral("video"), videoTap);
        const QStringList cameras = sources.cameras();
        stream->m_video = std::make_unique<GstCapturePipeline>(stream->videoDescription(cameras.value(0)), videoTap,
                                                               stream->m_preview.get());
        co_await stream->m_video->open(kOpenLimit);
    }
    co_return stream;
}

QString GstCaptureStream::videoDescription(const QString &camera) const {
    return QStringLiteral("%1 ! %2 ! tee name=split "
                          "split. ! queue leaky=downstream max-size-buffers=1 ! videoconvert ! "
                          "video/x-raw,format=BGRx ! appsink name=preview "
                          "split. ! queue leaky=downstream max-size-buffers=2 ! videoconvert ! "
                          "video/x-raw,format=I420 ! appsink name=feed")
        .arg(camera, QLatin1String(kVideoFormat));
}

std::vector<std::shared_ptr<platform::MediaStreamTrack>> GstCaptureStream::audioTracks() const {
    if (!m_audioTrack) return {};
    return {m_audioTrack};
}

std::vector<std::shared_ptr<platform::MediaStreamTrack>> GstCaptureStream::videoTracks() const {
    if (!m_videoTrack) return {};
    return {m_videoTrack};
}

QCoro::Task<void> GstCaptureStream::switchCamera() {
    if (!m_video) co_return;
    const QStringList cameras = m_sources.cameras();
    if (cameras.size() < 2) co_return;
    m_camera = (m_camera + 1) % static_cast<int>(cameras.size());
    // The peer's appsrc stays: only the source in front of it changes.
    m_video.reset();
    m_video = std::make_unique<GstCapturePipeline>(videoDescription(cameras.value(m_camera)), m_videoTrack->tap(),
                                                   m_preview.get());
    try {
        co_await m_video->open(kOpenLimit);
    } catch (const std::exception &failure) {
        qDebug().noquote() << "[CallSession] the other camera did not open:" << failure.what();
    }
}

QCoro::Task<void> GstCaptureStream::dispose() {
    m_video.reset();
    m_audio.reset();
    co_return;
}

} // namespace velorin::host
