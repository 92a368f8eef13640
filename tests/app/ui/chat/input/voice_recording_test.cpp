/*
 * Follows a voice message from the microphone button to the sent file. Two rule tests call static
 * functions directly and one tests the recorder alone; the others open a real ChatInputBar whose
 * NativeAudioRecorder talks over a PluginRegistry to a scripted handler. That handler writes a
 * real file at the path it is given, so tests check the disk as well as the callbacks. Samples and
 * elapsed time move when the manual timers are advanced. The strings and the recorder are copied
 * in open(), so a test sets them before it, while the scripted errors are read at each call.
 */
#include "core/audio/native_audio_recorder.h"
#include "core/utils/async_event.h"
#include "data/services/custom_keyboard_target.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/chat/input/chat_input_bar.h"
#include "ui/chat/input/input_row.h"
#include "ui/chat/input/recording_row.h"
#include "ui/chat/input/voice_recording.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"

#include <velorin/platform/plugin_registry.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// The native side of the recorder channel as a test scripts it: it writes
// a file where it is told to record, and can fail any step or hold the start.
class FakeRecorderSide {
public:
    // The handler keeps a bare `this`, so this object has to outlive every call made over the
    // registry.
    explicit FakeRecorderSide(platform::PluginRegistry &registry) {
        registry.setMethodCallHandler(QString::fromLatin1(NativeAudioRecorder::kChannel),
                                      [this](const QString &method, const QVariant &arguments) {
                                          return answer(method, arguments);
                                      });
    }

    // Method names in order of arrival, noted before any gate or failure, so a start that fails or
    // still waits is listed too.
    QStringList calls;
    // An error left empty lets its step succeed; any other text becomes the message of the
    // failure.
    QString startError;
    QString stopError;
    QString levelError;
    // A QVariant, so that a test can also answer with no value at all. The default lies halfway up
    // the range and gives samples of about 0.5.
    QVariant level = 16384;
    // While set, a start waits until it is released.
    std::shared_ptr<AsyncEvent> startGate;

private:
    // Both arguments are taken by value: the coroutine can be suspended at the gate, and
    // references to the caller's arguments could dangle by the time it resumes.
    QCoro::Task<platform::MethodCallResult> answer(QString method, QVariant arguments) {
        calls << method;
        if (method == QLatin1String("startRecording")) {
            // The local copy keeps the event alive when the test resets `startGate` right after
            // releasing it. The error is read only after the wait.
            if (auto gate = startGate) co_await gate->wait();
            if (!startError.isEmpty()) co_return platform::MethodCallResult::failure(startError);
            // The folder must exist already, which the fixture's fileForSending sees to. The file
            // is closed by its destructor when this step returns.
            QFile file(arguments.toMap().value(QStringLiteral("path")).toString());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("recorded audio");
            co_return platform::MethodCallResult::success();
        }
        if (method == QLatin1String("stopRecording"))
            co_return stopError.isEmpty() ? platform::MethodCallResult::success()
                                          : platform::MethodCallResult::failure(stopError);
        // Whatever is neither a start nor a stop is answered as a question for the level.
        if (!levelError.isEmpty()) co_return platform::MethodCallResult::failure(levelError);
        co_return platform::MethodCallResult::success(level);
    }
};

// The arguments of one onSendAudio call.
struct SentAudio {
    QString file;
    QList<double> samples;
};

class VoiceRecordingTest : public test::OverlayFixture {
protected:
    // Deletes the bar while the members it holds pointers to, such as `target`, are still alive.
    void TearDown() override { bar.reset(); }

    // Replaces any earlier bar, so a test can open several in a row. The permission goes in as a
    // lambda and is read when asked for, unlike `strings` and `recorder`, which are copied here.
    ChatInputBar &open() {
        ChatInputServices services;
        services.typography = &typo();
        services.settings = &settings();
        services.keyboardTarget = &target;
        services.overlays = &host;
        services.timers = timers.source();
        services.clock = clock;
        // mkpath also succeeds when the folder is there already, so each recording may ask for a
        // name.
        services.fileForSending = [this](QString name) {
            QDir().mkpath(tempPath(QStringLiteral("outgoing")));
            return tempPath(QStringLiteral("outgoing/") + name);
        };
        services.strings = strings;
        services.recorder = recorder ? recorder : std::make_shared<NativeAudioRecorder>(&registry);
        services.microphoneGranted = [this] { return granted; };
        ChatInputBarCallbacks callbacks;
        callbacks.onSend = [](QString) {};
        callbacks.onSendAudio = [this](QString file, QList<double> samples) { sent.append({file, samples}); };
        bar = std::make_unique<ChatInputBar>(std::move(services), QStringLiteral("room"), std::move(callbacks), &root);
        bar->setGeometry(0, 400, 800, 120);
        bar->show();
        return *bar;
    }
    VoiceRecording &recording() const { return *bar->voiceRecording(); }
    // The microphone button, then the recorder's start.
    void pressMicrophone() {
        // The same button serves other kinds of action, so its kind is checked before the click. A
        // failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(bar->inputRow()->actionKind(), InputRow::ActionKind::record);
        bar->inputRow()->actionButton()->click();
    }
    // Both halves count: the recording row has to replace the text row, not join it.
    bool recordingShown() const { return bar->recordingRow()->isVisible() && !bar->inputRow()->isVisible(); }
    // The number is the start value of `clock`. No test moves that clock, so each recording of a
    // test gets this same name.
    QString voiceFile() const { return tempPath(QStringLiteral("outgoing/voice_1741503900000.m4a")); }

    platform::PluginRegistry registry;
    // Declared after `registry`, because its constructor registers the handler there.
    FakeRecorderSide side{registry};
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'741'503'900'000);
    test::ManualTimers timers;
    CustomKeyboardTarget target;
    bool granted = true;
    AppLocalizations strings = AppLocalizationsEn();
    // None: one over `registry`.
    std::shared_ptr<NativeAudioRecorder> recorder;
    std::unique_ptr<ChatInputBar> bar;
    QList<SentAudio> sent;
};

// The bounds fit amplitude / 32767 held between 0.1 and 0.9. 3276 gives 0.09998 and is raised to
// 0.1, while 3277 gives 0.100009 and passes. 29491 pins the divisor: over 32767 it is 0.90002, cut
// to 0.9, but over 32768 it would be 0.89999 and fail the lower bound.
TEST(VoiceRecordingRules, LevelAnswersBecomeSamplesBetweenATenthAndNineTenths) {
    const struct {
        int amplitude;
        double low, high;
    } cases[] = {{0, 0.1, 0.1},           {3276, 0.1, 0.1},     {3277, 0.100005, 0.10001}, {16384, 0.4999, 0.5001},
                 {29490, 0.8999, 0.9}, {29491, 0.9, 0.9},     {32767, 0.9, 0.9},       {-5, 0.1, 0.1}};
    for (const auto &c : cases) {
        const double sample = VoiceRecording::levelSample(c.amplitude);
        EXPECT_GE(sample, c.low) << c.amplitude;
        EXPECT_LE(sample, c.high) << c.amplitude;
    }
}

// Part seconds are dropped, not rounded, so 999 ms is still 00:00. Minutes do not roll over into
// hours: 125 minutes and 7 seconds read 125:07.
TEST(VoiceRecordingRules, DurationsReadAsMinutesAndSeconds) {
    const struct {
        std::chrono::milliseconds duration;
        const char *text;
    } cases[] = {{0ms, "00:00"}, {999ms, "00:00"}, {59s, "00:59"}, {60s, "01:00"}, {75s, "01:15"},
                 {std::chrono::minutes(125) + 7s, "125:07"}};
    for (const auto &c : cases) EXPECT_EQ(VoiceRecording::formatDuration(c.duration), QLatin1String(c.text));
}

TEST(VoiceRecordingRules, TheRowShowsTheLast24BarsNewestAgainstTheRightEdge) {
    QList<double> levels;
    // The levels cycle through nine heights, so a window of bars that starts at the wrong level
    // shows up as a wrong height.
    for (int i = 0; i < 100; ++i) levels << 0.1 + (i % 9) * 0.1;
    const QRectF area(50, 0, 300, 56);
    const QList<QRectF> bars = RecordingRow::barRects(levels, area);
    ASSERT_EQ(bars.size(), 24);
    // 3 px bars with 1 px each side, the last ending 1 px short of the edge.
    EXPECT_DOUBLE_EQ(bars.last().right(), area.right() - 1);
    // A 3 px bar and its two 1 px margins make a step of 5 px. Of 100 levels the first shown is
    // number 76, that is 100 - 24; its level is 0.1 + 4 * 0.1 = 0.5, which makes a bar 16 px high.
    EXPECT_DOUBLE_EQ(bars[1].left() - bars[0].left(), 5);
    EXPECT_DOUBLE_EQ(bars.last().height(), levels.last() * 32);
    EXPECT_DOUBLE_EQ(bars.first().height(), levels[76] * 32);
    EXPECT_DOUBLE_EQ(bars.last().center().y(), 28);
    // With fewer levels than bars there is one bar for each level and no padding.
    EXPECT_EQ(RecordingRow::barRects(levels.mid(0, 3), area).size(), 3);
}

TEST(NativeAudioRecorderTest, AnEmptyLevelIsZeroAndErrorsPassUnchanged) {
    platform::PluginRegistry registry;
    FakeRecorderSide side(registry);
    NativeAudioRecorder recorder(&registry);
    // A success that carries no value, which has to read as 0 and not as an error.
    side.level = QVariant();
    EXPECT_EQ(test::waitFor(recorder.getMaxAmplitude()), 0);
    side.level = 1234;
    EXPECT_EQ(test::waitFor(recorder.getMaxAmplitude()), 1234);
    side.stopError = QStringLiteral("device gone");
    try {
        test::waitFor(recorder.stopRecording());
        ADD_FAILURE() << "the stop should fail";
    } catch (const AudioRecorderError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("device gone"));
    }
}

TEST_F(VoiceRecordingTest, ARecordingOfOverASecondIsSentWithItsSamplesInTheNewVoiceFile) {
    open();
    pressMicrophone();
    // No wait is needed here: with no gate set the fake answers without suspending, so the row has
    // changed by the time the click returns.
    ASSERT_TRUE(recordingShown());
    EXPECT_EQ(bar->recordingRow()->elapsed(), QStringLiteral("00:00"));
    EXPECT_EQ(recording().recordingPath(), voiceFile());
    // One sample is taken every 100 ms, so 1200 ms give the 12 samples checked below, and the
    // length is past the second that a send needs.
    timers.advance(1200ms);
    EXPECT_EQ(bar->recordingRow()->elapsed(), QStringLiteral("00:01"));
    test::saveScreenshot(bar.get(), QStringLiteral("recording_row"));
    bar->recordingRow()->sendButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !sent.isEmpty(); }));
    EXPECT_EQ(sent[0].file, voiceFile());
    EXPECT_TRUE(QFile::exists(voiceFile())) << "the outbox deletes it once sent";
    EXPECT_EQ(sent[0].samples.size(), 12);
    for (double sample : sent[0].samples) EXPECT_NEAR(sample, 0.5, 0.001);
    EXPECT_FALSE(recordingShown());
    // Level questions land in the same list; the filter leaves just the start and the stop.
    EXPECT_EQ(side.calls.filter(QStringLiteral("Recording")),
              (QStringList{QStringLiteral("startRecording"), QStringLiteral("stopRecording")}));
    EXPECT_EQ(timers.running(), 0);
}

// Every way out but a send of a whole second deletes the file and sends
// nothing: stopping within the first second, the delete button, a stop
// that fails, and closing the chat while recording or while starting.
TEST_F(VoiceRecordingTest, EveryOtherEndStopsTheRecorderAndDeletesTheFile) {
    // All the ends share one fixture, so each pass clears the calls and sets the stop error anew.
    // `sent` is not cleared, as it has to stay empty throughout.
    enum class End { sendEarly, cancelLong, failedStop, closeWhileRecording, closeWhileStarting };
    for (const End end : {End::sendEarly, End::cancelLong, End::failedStop, End::closeWhileRecording,
                          End::closeWhileStarting}) {
        SCOPED_TRACE(int(end));
        side.calls.clear();
        side.stopError = end == End::failedStop ? QStringLiteral("the file could not be finished") : QString();
        if (end == End::closeWhileStarting) side.startGate = std::make_shared<AsyncEvent>();
        open();
        pressMicrophone();
        if (end == End::closeWhileStarting) {
            // The bar goes while the start is still held at the gate. Once released, the fake
            // still writes its file, so the recorder has to be stopped and the file deleted with
            // no bar left.
            bar.reset();
            side.startGate->set();
            side.startGate.reset();
        } else {
            ASSERT_TRUE(recordingShown());
            // 900 ms falls short of the second a send needs. The other ends get 3000 ms, so length
            // cannot be what keeps them from sending.
            timers.advance(end == End::sendEarly ? 900ms : 3000ms);
            if (end == End::closeWhileRecording) bar.reset();
            else if (end == End::cancelLong) bar->recordingRow()->deleteButton()->click();
            else bar->recordingRow()->sendButton()->click();
        }
        // Waiting for the stop first gives the next check its meaning: before the start has run
        // there is no file, and its absence would prove nothing.
        ASSERT_TRUE(test::waitUntil([&] { return side.calls.contains(QStringLiteral("stopRecording")); }));
        EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(voiceFile()); }));
        EXPECT_TRUE(sent.isEmpty());
        if (bar) {
            EXPECT_FALSE(recordingShown()) << "back to the text row";
            EXPECT_FALSE(recording().isRecording());
        }
        EXPECT_EQ(timers.running(), 0);
    }
}

TEST_F(VoiceRecordingTest, AfterAMicrophoneThatFailedToStartTheNextPressRecords) {
    side.startError = QStringLiteral("the microphone is taken");
    open();
    pressMicrophone();
    ASSERT_TRUE(test::waitUntil([&] { return side.calls.contains(QStringLiteral("startRecording")); }));
    // Lets the failure travel back through the bar before the row is looked at.
    QCoreApplication::processEvents();
    EXPECT_FALSE(recordingShown());

    side.startError.clear();
    pressMicrophone();
    ASSERT_TRUE(test::waitUntil([&] { return recordingShown(); })) << "the recorder stayed busy";
    EXPECT_TRUE(recording().isRecording());
    // Two, because the failed start was noted as well.
    EXPECT_EQ(side.calls.count(QStringLiteral("startRecording")), 2);
}

TEST_F(VoiceRecordingTest, AFailedLevelCountsAsSilence) {
    side.levelError = QStringLiteral("no level");
    open();
    pressMicrophone();
    timers.advance(300ms);
    // Three steps of 100 ms give three samples, each at the 0.1 floor that an amplitude of 0 also
    // gets.
    EXPECT_EQ(recording().amplitudes(), (QList<double>{0.1, 0.1, 0.1}));
}

TEST_F(VoiceRecordingTest, ARefusedPermissionAsksNothingAndShowsNothing) {
    granted = false;
    open();
    pressMicrophone();
    EXPECT_TRUE(side.calls.isEmpty()) << "a refused permission asks nothing of the recorder";
    EXPECT_FALSE(recordingShown());
    EXPECT_EQ(test::shownNotice(host), QString());
}

// A microphone that does not start is said on screen with the recorder's
// reason, as well as logged; nothing records and no file is left.
TEST_F(VoiceRecordingTest, ARecorderThatDoesNotStartSaysWhyOnScreen) {
    const struct {
        const char *name;
        AppLocalizations strings;
        bool nativeSide;
        QString notice;
        QString logLine;
    } cases[] = {
        {"no native side, English", AppLocalizationsEn(), false,
         QStringLiteral("The recording did not start: No native implementation for method startRecording on channel "
                        "velorin/audio_recorder"),
         QStringLiteral("[Velorin audio] startRecording failed: No native implementation for method startRecording on "
                        "channel velorin/audio_recorder")},
        {"no sound server, Czech", AppLocalizationsCs(), true,
         QStringLiteral("Nahrávání se nespustilo: the microphone did not start"),
         QStringLiteral("[Velorin audio] startRecording failed: the microphone did not start")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::PluginRegistry own;
        FakeRecorderSide failing(own);
        // Takes effect only in the second case; in the first the recorder is bound to the other
        // registry.
        failing.startError = QStringLiteral("the microphone did not start");
        strings = c.strings;
        recorder = std::make_shared<NativeAudioRecorder>(c.nativeSide ? &own : &registry);
        // A fresh registry has no handler for the channel, which stands for a platform without a
        // recorder. It also drops the handler of `side`, which the second case does not use.
        if (!c.nativeSide) registry = platform::PluginRegistry();
        open();
        // Begins after open(), so the exact comparison below sees only what the press logs.
        test::LogCapture log;
        pressMicrophone();
        ASSERT_TRUE(test::waitUntil([&] { return !test::shownNotice(host).isEmpty(); })) << "the user sees nothing";
        EXPECT_EQ(test::shownNotice(host), c.notice);
        EXPECT_EQ(log.lines(), QStringList{c.logLine});
        EXPECT_FALSE(recordingShown());
        EXPECT_FALSE(QFile::exists(voiceFile()));
        // The bar goes before `own` and `failing`, which its recorder reaches, leave the scope.
        bar.reset();
        // A notice left standing would satisfy the next case's wait before its own press had done
        // anything.
        for (Overlay *overlay : host.overlays()) overlay->dismiss();
    }
}

} // namespace
} // namespace velorin
