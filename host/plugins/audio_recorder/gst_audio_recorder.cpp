/*
 * Records sound into an MP4 file through a GStreamer pipeline and answers the channel's start,
 * stop and level calls. The source is split: one branch feeds a level meter, the other encodes and
 * writes the file. Starting and stopping each create a Step and suspend until a bus message or a
 * time limit settles it. Bus messages can arrive on GStreamer's threads; the peak is stored
 * directly, while state changes, ends and errors are posted with a generation number that lets
 * late ones be dropped. The pipeline stays in place until tearDown(), even when its stream has
 * ended by itself.
 */
#include "plugins/audio_recorder/gst_audio_recorder.h"

#include "plugins/webrtc/gst_handoff.h"

#include <velorin/platform/plugin_registry.h>

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QVariantMap>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace velorin::host {

namespace {

// The level every 100 ms, the period at which the voice recorder asks.
constexpr const char *kPipeline =
    "%1 ! audioconvert ! tee name=split "
    "split. ! queue ! level name=meter interval=100000000 post-messages=true ! fakesink sync=false async=false "
    "split. ! queue ! audioresample ! voaacenc ! mp4mux ! filesink name=file";

// An empty string means success throughout the steps below.
platform::MethodCallResult answer(const QString &error) {
    return error.isEmpty() ? platform::MethodCallResult::success() : platform::MethodCallResult::failure(error);
}

// The loudest channel of a level message, none when it is not one.
std::optional<int> peakOf(GstMessage *message) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT) return std::nullopt;
    const GstStructure *structure = gst_message_get_structure(message);
    if (!structure || !gst_structure_has_name(structure, "level")) return std::nullopt;
    // The end of the stream brings a last message over no samples at all.
    guint64 duration = 0;
    if (!gst_structure_get_uint64(structure, "duration", &duration) || duration == 0) return std::nullopt;
    const GValue *peaks = gst_structure_get_value(structure, "peak");
    if (!peaks) return std::nullopt;
    // The level element delivers its peaks in a GValueArray, a type GLib has deprecated, so the
    // warnings are silenced just here.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const auto *array = static_cast<const GValueArray *>(g_value_get_boxed(peaks));
    int loudest = 0;
    for (guint i = 0; array && i < array->n_values; ++i)
        loudest = std::max(loudest, GstAudioRecorder::amplitudeOfDecibels(g_value_get_double(&array->values[i])));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return loudest;
}

} // namespace

GstAudioRecorder::GstAudioRecorder(std::function<QString()> source, QObject *parent)
    : QObject(parent), m_source(std::move(source)) {}

GstAudioRecorder::~GstAudioRecorder() {
    settle(m_starting, QStringLiteral("the recorder was closed"));
    settle(m_stopping, QStringLiteral("the recorder was closed"));
    tearDown();
}

// The handler shares ownership, so the recorder lives at least as long as the handler is held.
platform::MethodCallHandler GstAudioRecorder::channelHandler(std::shared_ptr<GstAudioRecorder> recorder) {
    return [recorder = std::move(recorder)](const QString &method, const QVariant &arguments) {
        return recorder->handle(method, arguments);
    };
}

void GstAudioRecorder::registerChannel(platform::PluginRegistry &registry, std::shared_ptr<GstAudioRecorder> recorder) {
    registry.setMethodCallHandler(QString::fromLatin1(kChannel), channelHandler(std::move(recorder)));
}

// Twenty decibels are a factor of ten: 0 dB gives 32767, -20 dB gives 0.1 and so 3277. Values
// above 0 dB are clamped to 32767, and minus infinity, which is silence, gives 0.
int GstAudioRecorder::amplitudeOfDecibels(double decibels) {
    const double linear = std::clamp(std::pow(10.0, decibels / 20.0), 0.0, 1.0);
    return int(std::lround(linear * 32767));
}

QCoro::Task<platform::MethodCallResult> GstAudioRecorder::handle(QString method, QVariant arguments) {
    if (method == QLatin1String("startRecording")) {
        const QString path = arguments.toMap().value(QStringLiteral("path")).toString();
        auto result = co_await start(path);
        co_return result;
    }
    if (method == QLatin1String("stopRecording")) {
        auto result = co_await stop();
        co_return result;
    }
    // With no pipeline the answer is a success with an empty value, which differs from the 0 of a
    // silent recording.
    if (method == QLatin1String("getMaxAmplitude"))
        co_return platform::MethodCallResult::success(m_pipeline ? QVariant(m_peak.load()) : QVariant());
    co_return platform::MethodCallResult::failure(QStringLiteral("%1 is not a method of %2").arg(method, QLatin1String(kChannel)));
}

QCoro::Task<platform::MethodCallResult> GstAudioRecorder::start(QString path) {
    // This also refuses a new recording after the stream ended by itself, until stop() has cleared
    // the pipeline away.
    if (m_pipeline) co_return platform::MethodCallResult::failure(QStringLiteral("a recording is already running"));
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        co_return platform::MethodCallResult::failure(QStringLiteral("the recording needs an absolute path"));
    gst_init(nullptr, nullptr);
    GError *parseError = nullptr;
    const QByteArray description = QString::fromLatin1(kPipeline).arg(m_source()).toUtf8();
    // This can return a pipeline and an error together, so both are checked and both released.
    GstElement *pipeline = gst_parse_launch(description.constData(), &parseError);
    if (!pipeline || parseError) {
        // A description that parsed only in part would record nothing.
        const QString text = QString::fromUtf8(parseError ? parseError->message : "the recorder could not be built");
        if (parseError) g_error_free(parseError);
        if (pipeline) gst_object_unref(pipeline);
        co_return platform::MethodCallResult::failure(text);
    }
    // The path is set as a property, never written into the description.
    GstElement *file = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    g_object_set(file, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(file);

    // These fields are set before the bus handler is installed and the pipeline starts, because
    // onBusMessage reads the pipeline and the generation from other threads once messages flow.
    m_pipeline = pipeline;
    ++livePipelines();
    ++m_generation;
    m_peak = 0;
    m_ended = false;
    m_error.clear();
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, &GstAudioRecorder::onBusMessage, this, nullptr);
    gst_object_unref(bus);

    // The local pointer keeps the step alive across the suspension, and the member lets
    // onStarted() and onEnded() find it.
    auto starting = std::make_shared<Step>();
    starting->promise.start();
    m_starting = starting;
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The element that failed has posted why (no sound server, no such
        // device), and that reaches this thread first: the user is told the
        // reason. This stands in only where it said nothing.
        postToUi(this, [starting] { settle(starting, QStringLiteral("the microphone did not start")); });
    }
    auto error = co_await awaitStep(starting, kStepLimit, QStringLiteral("the microphone did not start"));
    // Clears the member only if it still holds this call's step.
    if (m_starting == starting) m_starting.reset();
    if (!error.isEmpty()) {
        // The pipeline goes first, so the incomplete file is removed once nothing is writing to
        // it.
        tearDown();
        QFile::remove(path);
    }
    co_return answer(error);
}

QCoro::Task<platform::MethodCallResult> GstAudioRecorder::stop() {
    // Stopping with nothing running counts as success, so a repeated stop does no harm.
    if (!m_pipeline) co_return platform::MethodCallResult::success();
    // The end message has already been handled, so waiting for another would run into the time
    // limit.
    if (m_ended) {
        // The stream ended by itself: the file was finalised then, or failed.
        tearDown();
        co_return answer(m_error);
    }
    // The step is in place before the end of stream is sent, so that the resulting message finds
    // something to settle.
    auto stopping = std::make_shared<Step>();
    stopping->promise.start();
    m_stopping = stopping;
    // The muxer writes its index at the end of the stream; the file is
    // complete once that end reached the sink.
    gst_element_send_event(m_pipeline, gst_event_new_eos());
    auto error = co_await awaitStep(stopping, kStepLimit, QStringLiteral("the recording did not finish"));
    if (m_stopping == stopping) m_stopping.reset();
    tearDown();
    co_return answer(error);
}

// The timer and the bus compete to settle the step, and the first one wins. The timer is not
// cancelled; it shares ownership of the step, so firing late it finds it settled and changes
// nothing.
QCoro::Task<QString> GstAudioRecorder::awaitStep(std::shared_ptr<Step> step, std::chrono::milliseconds limit, QString late) {
    QTimer::singleShot(limit, [step, late] { settle(step, late); });
    auto future = step->promise.future();
    co_await future;
    co_return future.result();
}

// A step takes one result; later calls, and calls with no step, are ignored.
void GstAudioRecorder::settle(const std::shared_ptr<Step> &step, const QString &error) {
    if (!step || step->settled) return;
    step->settled = true;
    step->promise.addResult(error);
    step->promise.finish();
}

void GstAudioRecorder::onStarted() {
    settle(m_starting, QString());
}

// The first outcome is kept: an error followed by an end of stream stays an error. When it arrives
// with no call waiting, m_error holds it for the next stop().
void GstAudioRecorder::onEnded(const QString &error) {
    if (!m_ended) m_error = error;
    m_ended = true;
    // A source that ended cleanly has recorded what it had.
    settle(m_starting, error);
    settle(m_stopping, error);
}

void GstAudioRecorder::tearDown() {
    // Makes repeated calls harmless and keeps the count of live pipelines from being lowered twice
    // for one start.
    if (!m_pipeline) return;
    // Calls already posted for this pipeline now carry an old number and are dropped when they
    // run.
    ++m_generation;
    stopPipeline(m_pipeline);
    // The handler carries a raw pointer to this object, so it is taken off before the pipeline is
    // released.
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
    --livePipelines();
}

// Runs on whichever thread posts the message, so it notes the generation now and leaves the
// comparison to the posted call.
GstBusSyncReply GstAudioRecorder::onBusMessage(GstBus *, GstMessage *message, gpointer data) {
    auto *self = static_cast<GstAudioRecorder *>(data);
    const int generation = self->m_generation;
    if (const auto peak = peakOf(message)) {
        self->m_peak = *peak;
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED &&
               GST_MESSAGE_SRC(message) == GST_OBJECT(self->m_pipeline)) {
        // Each element reports its own state changes; the recording counts as started when the
        // pipeline itself reaches PLAYING.
        GstState state = GST_STATE_NULL;
        gst_message_parse_state_changed(message, nullptr, &state, nullptr);
        if (state == GST_STATE_PLAYING)
            postToUi(self, [self, generation] {
                if (generation == self->m_generation) self->onStarted();
            });
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        // A pipeline posts this once all its sinks have seen the end, so the file branch is
        // finished too.
        postToUi(self, [self, generation] {
            if (generation == self->m_generation) self->onEnded(QString());
        });
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        // The text is copied out here because the message is released before the posted call runs.
        const QString text = errorTextOf(message, "the recording failed");
        postToUi(self, [self, generation, text] {
            if (generation == self->m_generation) self->onEnded(text);
        });
    }
    // A sync handler that drops a message owns it.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

} // namespace velorin::host
