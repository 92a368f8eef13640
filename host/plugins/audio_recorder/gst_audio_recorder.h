#pragma once

#include "plugins/media/media_facilities.h"

#include <velorin/platform/method_channel.h>

#include <QObject>
#include <QPromise>
#include <QString>

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace velorin::platform {
class PluginRegistry;
}

namespace velorin::host {

// The native side of the channel "velorin/audio_recorder": records the
// microphone into an AAC file in an MP4 container through GStreamer,
// `<source> ! audioconvert ! tee`, one branch measuring the level every
// 100 ms, the other encoding into the file. One recording at a time.
// "stopRecording" answers once the file is finalised. Bus messages come on
// GStreamer's threads; they reach this object (UI thread) as queued calls.
class GstAudioRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kChannel = kAudioRecorderChannel;
    // How long the source may take to start, and the file to be finalised.
    static constexpr std::chrono::milliseconds kStepLimit{5000};

    // `source` gives the launch description of the audio source; it is read
    // at each start, after GStreamer is set up.
    explicit GstAudioRecorder(std::function<QString()> source, QObject *parent = nullptr);
    ~GstAudioRecorder() override;

    // The channel's handler; it keeps `recorder` alive.
    static platform::MethodCallHandler channelHandler(std::shared_ptr<GstAudioRecorder> recorder);
    // Answers the channel of `registry` with that handler.
    static void registerChannel(platform::PluginRegistry &registry, std::shared_ptr<GstAudioRecorder> recorder);

    QCoro::Task<platform::MethodCallResult> handle(QString method, QVariant arguments);
    bool isRecording() const { return m_pipeline != nullptr; }
    // Whether the source ran out by itself (a file or a test tone): all it
    // gave is in the file.
    bool hasEnded() const { return m_ended; }

    // The peak level (0 to 32767) that a level message in decibels stands for.
    static int amplitudeOfDecibels(double decibels);

private:
    struct Step {
        QPromise<QString> promise;
        bool settled = false;
    };

    QCoro::Task<platform::MethodCallResult> start(QString path);
    QCoro::Task<platform::MethodCallResult> stop();
    static QCoro::Task<QString> awaitStep(std::shared_ptr<Step> step, std::chrono::milliseconds limit, QString late);
    static void settle(const std::shared_ptr<Step> &step, const QString &error);
    void onStarted();
    void onEnded(const QString &error);
    void tearDown();
    static GstBusSyncReply onBusMessage(GstBus *bus, GstMessage *message, gpointer self);

    std::function<QString()> m_source;
    GstElement *m_pipeline = nullptr;
    // The peak of the last level period; written on a streaming thread.
    std::atomic<int> m_peak{0};
    // Bumped at each start and stop: what a stopped pipeline posted late is dropped.
    std::atomic<int> m_generation{0};
    std::shared_ptr<Step> m_starting;
    std::shared_ptr<Step> m_stopping;
    // The stream ended (the source's end or an error) before the stop.
    bool m_ended = false;
    QString m_error;
};

} // namespace velorin::host
