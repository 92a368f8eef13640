#include "plugins/webrtc/gst_handoff.h"
#include "plugins/webrtc/gst_peer_connection.h"
#include "plugins/webrtc/gst_video_feed.h"
#include "plugins/webrtc/gst_webrtc.h"
#include "resident_memory.h"
#include "run_to_end.h"
#include "thread_cpu_times.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace velorin::bench {
namespace {

using Clock = std::chrono::steady_clock;

// One loopback call between two peer connections of this process with test
// sources; the benchmark carries the signalling at once, as a relay on the
// same machine would. A video call sends the test camera's 640 × 480 at 30 fps.
struct Call {
    explicit Call(bool withVideo = false) : video(withVideo) {}
    bool video;
    std::shared_ptr<platform::WebRtc> webrtc = std::make_shared<host::GstWebRtc>(true);
    std::shared_ptr<platform::MediaStream> callerMedia;
    std::shared_ptr<platform::MediaStream> calleeMedia;
    std::shared_ptr<platform::PeerConnection> caller;
    std::shared_ptr<platform::PeerConnection> callee;
    bool callerUp = false;
    bool calleeUp = false;

    QVariantMap capture() const {
        return {{QStringLiteral("audio"), true}, {QStringLiteral("video"), video ? QVariant(QVariantMap{}) : QVariant(false)}};
    }
    static void addTracks(const std::shared_ptr<platform::PeerConnection> &connection,
                          const std::shared_ptr<platform::MediaStream> &media) {
        for (const auto &track : media->audioTracks()) await(connection->addTrack(track, media));
        for (const auto &track : media->videoTracks()) await(connection->addTrack(track, media));
    }

    void dial() {
        callerMedia = await(webrtc->getUserMedia(capture()));
        const QVariantMap configuration{{QStringLiteral("iceServers"), QVariantList()}};
        caller = await(webrtc->createPeerConnection(configuration));
        addTracks(caller, callerMedia);
    }
    // What the caller does between the call button and the offer leaving.
    platform::SessionDescription offer() {
        dial();
        const QVariantMap constraints;
        auto made = await(caller->createOffer(constraints));
        await(caller->setLocalDescription(made));
        return made;
    }
    // From the callee's Accept: its media, its peer connection, the offer, the answer.
    void accept() {
        calleeMedia = await(webrtc->getUserMedia(capture()));
        const QVariantMap configuration{{QStringLiteral("iceServers"), QVariantList()}};
        callee = await(webrtc->createPeerConnection(configuration));
        wire(caller, callee, callerUp);
        wire(callee, caller, calleeUp);
        addTracks(callee, calleeMedia);
        const QVariantMap constraints;
        auto offer = await(caller->createOffer(constraints));
        await(caller->setLocalDescription(offer));
        await(callee->setRemoteDescription(offer));
        auto answer = await(callee->createAnswer(constraints));
        await(callee->setLocalDescription(answer));
        await(caller->setRemoteDescription(answer));
    }
    static void wire(const std::shared_ptr<platform::PeerConnection> &from,
                     const std::shared_ptr<platform::PeerConnection> &to, bool &up) {
        platform::PeerConnectionEvents events;
        std::weak_ptr<platform::PeerConnection> target = to;
        events.onIceCandidate = [target](const platform::IceCandidate &candidate) {
            if (auto peer = target.lock()) await(peer->addIceCandidate(candidate));
        };
        events.onIceConnectionState = [&up](platform::IceConnectionState state) {
            if (state == platform::IceConnectionState::Connected || state == platform::IceConnectionState::Completed)
                up = true;
        };
        from->setEvents(std::move(events));
    }
    bool waitUntil(const std::function<bool()> &condition) {
        QElapsedTimer limit;
        limit.start();
        while (!condition() && limit.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    }
    void end() {
        for (const auto &connection : {caller, callee}) {
            await(connection->close());
            await(connection->dispose());
        }
        for (const auto &media : {callerMedia, calleeMedia}) {
            for (const auto &track : media->audioTracks()) track->stop();
            for (const auto &track : media->videoTracks()) track->stop();
            await(media->dispose());
        }
        caller.reset();
        callee.reset();
        callerMedia.reset();
        calleeMedia.reset();
    }
    bool connect() {
        dial();
        accept();
        return waitUntil([&] { return callerUp && calleeUp; });
    }
    host::GstPeerConnection &gst(const std::shared_ptr<platform::PeerConnection> &connection) {
        return static_cast<host::GstPeerConnection &>(*connection);
    }
};

// Lets the event loop run, idle between events as the program's is, for `span`.
void runEventLoopFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// The processor time every thread of this process used while `work` ran,
// and how long that was.
struct CpuUse {
    double processSeconds = 0;
    double mainThreadSeconds = 0;
    double wallSeconds = 0;
};

CpuUse cpuUseOf(const std::function<void()> &work, std::vector<ThreadCpuTime> *threads = nullptr) {
    const auto before = threadCpuTimes();
    const auto start = Clock::now();
    work();
    const std::chrono::duration<double> wall = Clock::now() - start;
    CpuUse use;
    use.wallSeconds = wall.count();
    const auto used = cpuUsedBetween(before, threadCpuTimes());
    if (threads) *threads = used;
    for (const auto &thread : used) {
        const double seconds = std::chrono::duration<double>(thread.cpu).count();
        use.processSeconds += seconds;
        if (isMainThread(thread)) use.mainThreadSeconds += seconds;
    }
    return use;
}

// Each thread's share of one core over `wall` seconds, those that used at
// least a tenth of a per cent, summed by thread name (GStreamer names a
// streaming thread after the pad it runs).
void reportThreads(benchmark::State &state, const std::vector<ThreadCpuTime> &threads, double wall,
                   const char *prefix) {
    std::map<QString, double> byName;
    for (const auto &thread : threads)
        byName[thread.name.isEmpty() ? QStringLiteral("?") : thread.name] +=
            std::chrono::duration<double>(thread.cpu).count();
    for (const auto &[name, seconds] : byName) {
        const double percent = 100.0 * seconds / wall;
        if (percent >= 0.1) state.counters[prefix + name.toStdString() + "_pct"] = percent;
    }
}

// The anchor of the audio call: the same test tone through the same Opus
// encoder settings and a decoder in one bare pipeline, played against the
// clock into a fake sink: what one side's codec work costs with nothing else.
const char *const kBareOpusSide =
    "audiotestsrc is-live=true samplesperbuffer=960 wave=sine freq=440 volume=0.4 ! "
    "audio/x-raw,format=S16LE,rate=48000,channels=1 ! opusenc audio-type=voice ! opusdec ! fakesink sync=true";

// A step between the anchor and the call: the same codec work with the
// call's RTP framing, sent over a UDP socket of the loopback and taken back
// through a jitter buffer, with no encryption, ICE or peer connection.
const char *const kBareRtpSide =
    "audiotestsrc is-live=true samplesperbuffer=960 wave=sine freq=440 volume=0.4 ! "
    "audio/x-raw,format=S16LE,rate=48000,channels=1 ! opusenc audio-type=voice ! rtpopuspay pt=111 ! "
    "udpsink name=out host=127.0.0.1 sync=false async=false "
    "udpsrc name=in address=127.0.0.1 port=0 "
    "caps=application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000 ! "
    "rtpjitterbuffer latency=200 ! rtpopusdepay ! opusdec ! fakesink sync=true";

// Runs a bare pipeline for `span` after a settling time, and answers its
// processor time as a share of one core with each thread's share.
std::optional<CpuUse> runBare(const char *description, std::chrono::milliseconds span,
                              std::vector<ThreadCpuTime> *threads) {
    GstElement *pipeline = gst_parse_launch(description, nullptr);
    if (!pipeline) return std::nullopt;
    GstElement *in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement *out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    if (in && out) {
        // The receiving socket takes a free port as it opens; the sender is pointed at it.
        gst_element_set_state(in, GST_STATE_READY);
        int port = 0;
        g_object_get(in, "port", &port, nullptr);
        g_object_set(out, "port", port, nullptr);
    }
    if (in) gst_object_unref(in);
    if (out) gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    runEventLoopFor(std::chrono::milliseconds(2000));
    const auto use = cpuUseOf([span] { runEventLoopFor(span); }, threads);
    host::stopPipeline(pipeline);
    gst_object_unref(pipeline);
    return use;
}

// Accept to both sides connected (goal: median ≤ 700 ms, worst ≤ 1.5 s), and
// Accept to the first decoded remote audio (goal ≤ 1 s).
void BM_AcceptToConnected(benchmark::State &state) {
    double worst = 0;
    double worstAudio = 0;
    for (auto _ : state) {
        Call call;
        call.dial();
        const auto accepted = Clock::now();
        call.accept();
        if (!call.waitUntil([&] { return call.callerUp && call.calleeUp; })) {
            state.SkipWithError("the call did not connect");
            break;
        }
        const std::chrono::duration<double> connected = Clock::now() - accepted;
        auto &callerSide = static_cast<host::GstPeerConnection &>(*call.caller);
        call.waitUntil([&] { return callerSide.receivedAudioLevel() > -200.0; });
        const std::chrono::duration<double> audio = Clock::now() - accepted;
        state.SetIterationTime(connected.count());
        worst = std::max(worst, connected.count());
        worstAudio = std::max(worstAudio, audio.count());
        call.end();
    }
    state.counters["worst_ms"] = worst * 1000;
    state.counters["worst_first_audio_ms"] = worstAudio * 1000;
}
BENCHMARK(BM_AcceptToConnected)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });

// Hanging up: both peer connections and captures stopped and their threads
// gone (goal ≤ 200 ms).
void BM_Teardown(benchmark::State &state) {
    for (auto _ : state) {
        Call call;
        call.dial();
        call.accept();
        call.waitUntil([&] { return call.callerUp && call.calleeUp; });
        const auto start = Clock::now();
        call.end();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        if (host::livePipelines() != 0) state.SkipWithError("a pipeline was left running");
    }
}
BENCHMARK(BM_Teardown)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The call button to the offer ready to leave: the caller's capture, its
// peer connection, its tracks and the offer set as its local description
// (goal with the relay's hop and a TURN answer given at once: ≤ 500 ms).
void BM_CallButtonToOffer(benchmark::State &state) {
    const bool video = state.range(0) != 0;
    for (auto _ : state) {
        Call call(video);
        const auto start = Clock::now();
        const auto offer = call.offer();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        if (offer.sdp.isEmpty()) state.SkipWithError("no offer");
        await(call.caller->close());
        await(call.caller->dispose());
        for (const auto &track : call.callerMedia->audioTracks()) track->stop();
        for (const auto &track : call.callerMedia->videoTracks()) track->stop();
        await(call.callerMedia->dispose());
    }
}
BENCHMARK(BM_CallButtonToOffer)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A connected call left to run for 10 s: the processor time both sides took
// in this process, halved for one side (goals per side: audio ≤ 5 %, 640 ×
// 480 VP8 at 30 fps ≤ 60 % of one core); with video, the longest the UI
// thread was kept from its events while the peer's frames arrived (goal ≤ 16 ms),
// and the frames a second the peer's view received.
void BM_ConnectedCallCpu(benchmark::State &state) {
    const bool video = state.range(0) != 0;
    constexpr std::chrono::milliseconds kSpan{10000};
    for (auto _ : state) {
        Call call(video);
        if (!call.connect()) {
            state.SkipWithError("the call did not connect");
            break;
        }
        runEventLoopFor(std::chrono::milliseconds(2000));
        // The UI thread's stall: the longest gap between ticks of a 4 ms timer.
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        auto lastTick = Clock::now();
        double longestGapMs = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
            lastTick = now;
        });
        qint64 framesBefore = 0;
        host::GstVideoFeed *remote = nullptr;
        if (video) {
            remote = call.gst(call.callee).remoteStream()->videoFeed();
            framesBefore = remote->framesShown();
        }
        // The probe's own wake-ups cost the UI thread about 2 % of a core; the
        // audio figure leaves them out, as its goal has no stall to watch.
        std::vector<ThreadCpuTime> threads;
        const auto use = cpuUseOf(
            [&] {
                lastTick = Clock::now();
                if (video) tick.start(4);
                runEventLoopFor(kSpan);
                tick.stop();
            },
            &threads);
        state.SetIterationTime(use.wallSeconds);
        state.counters["cpu_per_side_pct_of_core"] = 100.0 * use.processSeconds / 2 / use.wallSeconds;
        state.counters["cpu_process_s"] = use.processSeconds;
        state.counters["cpu_ui_thread_s"] = use.mainThreadSeconds;
        if (video) state.counters["ui_longest_gap_ms"] = longestGapMs;
        if (remote) state.counters["remote_fps"] = (remote->framesShown() - framesBefore) / use.wallSeconds;
        call.end();
        if (video) continue;
        reportThreads(state, threads, use.wallSeconds * 2, "call_side_");
        std::vector<ThreadCpuTime> bareThreads;
        std::vector<ThreadCpuTime> rtpThreads;
        const auto anchor = runBare(kBareOpusSide, kSpan, &bareThreads);
        const auto rtp = runBare(kBareRtpSide, kSpan, &rtpThreads);
        if (!anchor || !rtp) {
            state.SkipWithError("a bare pipeline did not start");
            break;
        }
        const double anchorPercent = 100.0 * anchor->processSeconds / anchor->wallSeconds;
        state.counters["anchor_bare_opus_side_pct_of_core"] = anchorPercent;
        state.counters["call_side_over_anchor"] = 100.0 * use.processSeconds / 2 / use.wallSeconds / anchorPercent;
        state.counters["step_rtp_udp_side_pct_of_core"] = 100.0 * rtp->processSeconds / rtp->wallSeconds;
        reportThreads(state, rtpThreads, rtp->wallSeconds, "step_");
        reportThreads(state, bareThreads, anchor->wallSeconds, "anchor_");
    }
}
BENCHMARK(BM_ConnectedCallCpu)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory of a video call between 10 s after it connected and the
// end of the span given in seconds, and that growth carried on to 10 minutes
// (goal ≤ 20 MB).
void BM_VideoCallMemoryGrowth(benchmark::State &state) {
    const std::chrono::seconds span(state.range(0));
    for (auto _ : state) {
        Call call(true);
        if (!call.connect()) {
            state.SkipWithError("the call did not connect");
            break;
        }
        runEventLoopFor(std::chrono::milliseconds(10000));
        const double settled = residentMegabytes();
        const auto start = Clock::now();
        runEventLoopFor(span);
        const std::chrono::duration<double> took = Clock::now() - start;
        const double grown = residentMegabytes() - settled;
        state.SetIterationTime(took.count());
        state.counters["rss_settled_mb"] = settled;
        state.counters["rss_growth_mb"] = grown;
        state.counters["growth_per_10_min_mb"] = grown * 600.0 / took.count();
        call.end();
    }
}
BENCHMARK(BM_VideoCallMemoryGrowth)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velorin::bench
