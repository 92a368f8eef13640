/*
 * Records from synthetic GStreamer sources through the real recorder, the method channel and the
 * composer's voice recording, and checks the file, the levels and the clean-up. useSource() wires
 * these together and has to come before start(), which begins a recording and remembers its path.
 * Two clocks run side by side: the pipeline makes sound at its own pace, while the voice recording
 * counts time on manual timers that the test moves. That is why the tests wait for the pipeline in
 * real time and then advance the timers.
 */
#include "core/audio/native_audio_recorder.h"
#include "plugins/audio_recorder/gst_audio_recorder.h"
#include "plugins/webrtc/gst_handoff.h"
#include "support/manual_timers.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/chat/input/voice_recording.h"

#include <velorin/platform/plugin_registry.h>

#include <QFile>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// 1.2 s of a tone at 0.4 of full scale, as fast as it can be made.
const QString kShortTone = QStringLiteral(
    "audiotestsrc num-buffers=12 samplesperbuffer=4410 wave=sine freq=440 volume=0.4 ! audio/x-raw,rate=44100,channels=1");
// A tone in real time, as the microphone delivers.
const QString kLiveTone = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.4");

// The voice recording of the composer over the real recorder channel.
class GstAudioRecorderTest : public test::TempDirTest {
protected:
    // The recorder asks the function for its source description, so a test tone stands in for the
    // microphone. The channel is registered in the registry that the Dart-free client in the
    // fixture calls through, and the sent file and its levels land in the fixture's fields.
    void useSource(const QString &source) {
        gst = std::make_shared<host::GstAudioRecorder>([source] { return source; });
        host::GstAudioRecorder::registerChannel(registry, gst);
        VoiceRecording::Services services;
        services.recorder = recorder;
        services.microphoneGranted = [] { return true; };
        services.timers = timers.source();
        services.fileForSending = [this](QString name) { return tempPath(name); };
        voice = std::make_unique<VoiceRecording>(std::move(services), [this](QString file, QList<double> samples) {
            sentFile = file;
            sentSamples = samples;
        });
    }
    void start() {
        test::waitFor(voice->startRecording());
        ASSERT_TRUE(voice->isRecording());
        // Kept here because the tests look for the file after the recording, or the whole voice
        // object, is gone.
        file = voice->recordingPath();
        ASSERT_TRUE(gst->isRecording());
    }

    // Declared before the recorder, which is built with its address, and so destroyed after it.
    platform::PluginRegistry registry;
    std::shared_ptr<NativeAudioRecorder> recorder = std::make_shared<NativeAudioRecorder>(&registry);
    std::shared_ptr<host::GstAudioRecorder> gst;
    test::ManualTimers timers;
    std::unique_ptr<VoiceRecording> voice;
    QString file;
    QString sentFile;
    QList<double> sentSamples;
};

TEST_F(GstAudioRecorderTest, ARecordingIsAPlayableM4aOfItsLengthWithItsLevels) {
    // Twelve buffers of 4410 samples at 44,100 per second make 1.2 s.
    useSource(kShortTone);
    start();
    EXPECT_TRUE(file.endsWith(QLatin1String(".m4a")));
    ASSERT_TRUE(test::waitUntil([&] { return test::waitFor(recorder->getMaxAmplitude()) > 0; }));
    // The tone is made faster than real time, but on a busy machine not
    // always before the user's 1.2 s are up.
    ASSERT_TRUE(test::waitUntil([&] { return gst->hasEnded(); }));
    // The manual clock has stood still until now, so the levels read on its ticks come after the
    // tone has ended and must still give its peak. Twelve samples in 1200 ms is one per 100 ms,
    // with one more or less allowed below.
    timers.advance(1200ms);
    test::waitFor(voice->stopAndSendRecording());
    ASSERT_EQ(sentFile, file);
    EXPECT_FALSE(gst->isRecording());
    EXPECT_GE(sentSamples.size(), 11);
    EXPECT_LE(sentSamples.size(), 13);
    // A tone at 0.4 of full scale peaks at about 0.4.
    for (double sample : sentSamples) EXPECT_NEAR(sample, 0.4, 0.02);

    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    player.setSource(QUrl::fromLocalFile(sentFile));
    // Also ends on an error, so a broken file fails at once with the player's reason instead of
    // waiting out the limit.
    ASSERT_TRUE(test::waitUntil([&] { return player.duration() > 0 || player.error() != QMediaPlayer::NoError; }))
        << "the file was never loaded";
    EXPECT_EQ(player.error(), QMediaPlayer::NoError) << player.errorString().toStdString();
    EXPECT_GE(player.duration(), 1100);
    EXPECT_LE(player.duration(), 1300);
}

TEST_F(GstAudioRecorderTest, CancellingOrClosingTheChatStopsTheMicrophoneAndDeletesTheFile) {
    useSource(kLiveTone);
    // The count covers the whole process, so the test compares with the number before recording
    // rather than with zero.
    const int pipelines = host::livePipelines();
    start();
    timers.advance(2000ms);
    test::waitFor(voice->cancelRecording());
    EXPECT_FALSE(gst->isRecording());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(host::livePipelines(), pipelines);

    // A second recording with the same objects shows that the cancelled one left them usable, and
    // sets the path that is checked next.
    start();
    timers.advance(2000ms);
    voice.reset();
    // Destroying the voice recording gives no future to wait for, so the stop and the deletion are
    // polled.
    EXPECT_TRUE(test::waitUntil([&] { return !gst->isRecording() && !QFile::exists(file); }));
    EXPECT_EQ(host::livePipelines(), pipelines);
}

TEST_F(GstAudioRecorderTest, ASourceThatFailsFailsTheStartAndLeavesNothing) {
    useSource(QStringLiteral("filesrc location=/nonexistent/velorin.wav ! wavparse"));
    const QString path = tempPath(QStringLiteral("voice_1.m4a"));
    const QVariantMap arguments{{QStringLiteral("path"), path}};
    // Calls the channel directly, past the voice recording, to see the raw result with its error
    // text.
    const auto started = test::waitFor(registry.invokeMethod(QString::fromLatin1(NativeAudioRecorder::kChannel),
                                                             QStringLiteral("startRecording"), arguments));
    EXPECT_FALSE(started.ok);
    // The source's own reason, which the composer shows the user.
    EXPECT_TRUE(started.error.contains(QStringLiteral("/nonexistent/velorin.wav"))) << started.error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(gst->isRecording());
    // Nothing records, so there is no level and nothing to stop.
    EXPECT_EQ(test::waitFor(recorder->getMaxAmplitude()), 0);
    // Stopping with nothing recording still has to answer, or this wait would not end well.
    test::waitFor(recorder->stopRecording());
}

} // namespace
} // namespace velorin
