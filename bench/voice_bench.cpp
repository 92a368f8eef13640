/*
 * Measures the voice message path with Google Benchmark: recording up to the first level, stopping
 * up to the written file, playback up to the first moving position, and the drawing of twenty
 * message items. The recording cases drive a NativeAudioRecorder against a GstAudioRecorder
 * registered in the same process, with a test tone as the source. The recorder's timers and posted
 * results need this thread's event loop, so waits have to keep it turning. The first three cases
 * time a chosen span themselves, leaving setup and cleanup out of the figure; the last is timed by
 * the library around its whole loop body.
 */
#include "core/audio/native_audio_recorder.h"
#include "plugins/audio_recorder/gst_audio_recorder.h"
#include "plugins/webrtc/gst_handoff.h"
#include "resident_memory.h"
#include "run_to_end.h"
#include "ui/chat/media/audio_message_item.h"
#include "ui/chat/media/qt_audio_player.h"

#include <velorin/platform/plugin_registry.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace velorin::bench {
namespace {

// The microphone stands in as a live test tone, as the whole-program checks record.
const QString kLiveTone = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.4");

// Members are destroyed in reverse order, so the client goes before the registry whose address it
// holds.
struct Recorder {
    platform::PluginRegistry registry;
    std::shared_ptr<host::GstAudioRecorder> native =
        std::make_shared<host::GstAudioRecorder>([] { return kLiveTone; });
    NativeAudioRecorder client{&registry};
    Recorder() { host::GstAudioRecorder::registerChannel(registry, native); }

    int level() { return await(client.getMaxAmplitude()); }
};

// Turns the event loop while the time passes, where a plain sleep would hold up timers and posted
// calls. processEvents returns once nothing is pending, so this is a busy wait.
void waitFor(std::chrono::milliseconds span) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The microphone button's work up to the first level the bar can sample.
void BM_MicrophoneToFirstLevel(benchmark::State &state) {
    QTemporaryDir folder;
    Recorder recorder;
    for (auto _ : state) {
        const QString path = folder.filePath(QStringLiteral("voice.m4a"));
        QElapsedTimer timer;
        timer.start();
        await(recorder.client.startRecording(path));
        // The recorder resets its peak to 0 at each start and its meter reports every 100 ms, so
        // the first interval is part of this figure.
        spinUntil([&] { return recorder.level() > 0; });
        // SetIterationTime takes seconds: 150,000,000 ns is handed over as 0.15. The stop and the
        // removal below stay outside the figure.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        await(recorder.client.stopRecording());
        QFile::remove(path);
    }
}
BENCHMARK(BM_MicrophoneToFirstLevel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The send button's stop after a second of voice, up to a finalised file.
void BM_StopToFinalisedFile(benchmark::State &state) {
    QTemporaryDir folder;
    Recorder recorder;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString path = folder.filePath(QStringLiteral("voice.m4a"));
        await(recorder.client.startRecording(path));
        // The second of recording passes before the timer starts, so it does not count.
        waitFor(std::chrono::milliseconds(1000));
        QElapsedTimer timer;
        timer.start();
        await(recorder.client.stopRecording());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Read between the stop and the removal; the counter ends up with the last iteration's
        // size.
        bytes = QFileInfo(path).size();
        QFile::remove(path);
    }
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_StopToFinalisedFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A cached one-minute recording from the play button to its first moving position.
void BM_PlayToFirstAudio(benchmark::State &state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("minute.m4a"));
    {
        // A minute of tone, made as fast as the encoder goes.
        platform::PluginRegistry registry;
        // 600 buffers of 4410 samples are 2,646,000 samples, at most 60 seconds at 44,100 a
        // second. Without is-live the source is not held to the clock.
        auto native = std::make_shared<host::GstAudioRecorder>([] {
            return QStringLiteral("audiotestsrc num-buffers=600 samplesperbuffer=4410 volume=0.4 ! "
                                  "audio/x-raw,rate=44100,channels=1");
        });
        host::GstAudioRecorder::registerChannel(registry, native);
        NativeAudioRecorder client(&registry);
        await(client.startRecording(path));
        await(client.stopRecording());
    }
    bool played = false;
    double loadMs = 0;
    for (auto _ : state) {
        // A new player for each iteration, so none starts with a file already loaded.
        std::unique_ptr<AudioPlayer> made = QtAudioPlayer::factory()();
        AudioPlayer &player = *made;
        bool moving = false;
        // A position of 0 does not count as moving, and once set the flag stays set.
        QObject::connect(&player, &AudioPlayer::positionChanged, &player,
                         [&moving](std::chrono::milliseconds position) { moving = moving || position.count() > 0; });
        QElapsedTimer timer;
        timer.start();
        await(player.load(QUrl::fromLocalFile(path)));
        // Read from the running timer, so the load is also contained in the iteration's total.
        loadMs = double(timer.nsecsElapsed()) / 1e6;
        player.play();
        // The limit starts after the load, which leaves playback its full 3 seconds. When it runs
        // out, the wait is still reported as time and position_moved tells the difference.
        QElapsedTimer limit;
        limit.start();
        while (!moving && limit.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        played = moving;
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        player.pause();
    }
    // Without an audio device the position may never move; the figure then only says so.
    state.counters["position_moved"] = played ? 1 : 0;
    // Of which the load (the media pipeline built and the file read).
    state.counters["load_ms"] = loadMs;
}
BENCHMARK(BM_PlayToFirstAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// What a screen of twenty voice messages costs before any is played.
void BM_TwentyVoiceBubbles(benchmark::State &state) {
    auto services = std::make_shared<MessageMediaServices>();
    services->isGroup = true;
    int players = 0;
    // Counts each request and then makes the real player, so an item that asks for one pays its
    // true cost.
    services->makeAudioPlayer = [&players]() -> std::unique_ptr<AudioPlayer> {
        ++players;
        return QtAudioPlayer::factory()();
    };
    double grown = 0;
    int pipelines = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        QWidget screen;
        // Twenty rows of 70 make 1400 pixels, so every item lies inside the area that is grabbed.
        screen.resize(400, 20 * 70);
        for (int i = 0; i < 20; ++i) {
            Message message;
            message.id = QStringLiteral("voice-%1").arg(i);
            message.roomId = QStringLiteral("group_bench");
            message.audioUrl = QStringLiteral("https://chat.velorin.app/files/voice-%1").arg(i);
            // The level differs by row, from 0.1 at i = 0 to 0.8 at i = 7, then starts again at
            // 0.1.
            message.audioSamples = QList<double>(600, 0.1 + (i % 8) * 0.1);
            // The screen is the parent and deletes the items when it goes out of scope at the end
            // of the iteration.
            auto *item = new AudioMessageItem(message, services, QColor(0xFF1565C0), &screen);
            item->setGeometry(10, i * 70, AudioMessageItem::kWidth, AudioMessageItem::heightFor(true, 1.0));
        }
        screen.show();
        QCoreApplication::processEvents();
        // Grabbing renders the screen and its children, so the cost of painting is in the figure.
        benchmark::DoNotOptimize(screen.grab());
        // Taken while the items are still alive; after the scope ends their memory could already
        // be given back.
        grown = residentMegabytes() - before;
        pipelines = host::livePipelines();
    }
    state.counters["resident_growth_mb"] = grown;
    // Summed over all iterations, unlike the other two: one player per item would give 60 after
    // three.
    state.counters["players_made"] = players;
    state.counters["media_pipelines"] = pipelines;
}
BENCHMARK(BM_TwentyVoiceBubbles)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace velorin::bench
