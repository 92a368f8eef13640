#include "plugins/webrtc/gst_handoff.h"
#include "plugins/webrtc/gst_peer_connection.h"
#include "plugins/webrtc/gst_webrtc.h"
#include "run_to_end.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace velorin::bench {
namespace {

using Clock = std::chrono::steady_clock;

// One loopback call between two peer connections of this process with test
// sources; the benchmark carries the signalling at once, as a relay on the
// same machine would.
struct Call {
    std::shared_ptr<platform::WebRtc> webrtc = std::make_shared<host::GstWebRtc>(true);
    std::shared_ptr<platform::MediaStream> callerMedia;
    std::shared_ptr<platform::MediaStream> calleeMedia;
    std::shared_ptr<platform::PeerConnection> caller;
    std::shared_ptr<platform::PeerConnection> callee;
    bool callerUp = false;
    bool calleeUp = false;

    static QVariantMap capture() { return {{QStringLiteral("audio"), true}, {QStringLiteral("video"), false}}; }

    void dial() {
        callerMedia = await(webrtc->getUserMedia(capture()));
        const QVariantMap configuration{{QStringLiteral("iceServers"), QVariantList()}};
        caller = await(webrtc->createPeerConnection(configuration));
        for (const auto &track : callerMedia->audioTracks()) await(caller->addTrack(track, callerMedia));
    }
    // From the callee's Accept: its media, its peer connection, the offer, the answer.
    void accept() {
        calleeMedia = await(webrtc->getUserMedia(capture()));
        const QVariantMap configuration{{QStringLiteral("iceServers"), QVariantList()}};
        callee = await(webrtc->createPeerConnection(configuration));
        wire(caller, callee, callerUp);
        wire(callee, caller, calleeUp);
        for (const auto &track : calleeMedia->audioTracks()) await(callee->addTrack(track, calleeMedia));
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
            await(media->dispose());
        }
        caller.reset();
        callee.reset();
        callerMedia.reset();
        calleeMedia.reset();
    }
};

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

} // namespace
} // namespace velorin::bench
