#include "plugins/webrtc/gst_capture.h"
#include "plugins/webrtc/gst_handoff.h"
#include "plugins/webrtc/gst_peer_connection.h"
#include "plugins/webrtc/gst_webrtc.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <gst/gst.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using host::GstPeerConnection;

// Two peer connections of this process call each other over the loopback
// interface with test sources; the test carries the signalling.
struct LoopbackCall {
    std::shared_ptr<platform::WebRtc> webrtc = std::make_shared<host::GstWebRtc>(true);
    std::shared_ptr<platform::MediaStream> callerMedia;
    std::shared_ptr<platform::MediaStream> calleeMedia;
    std::shared_ptr<platform::PeerConnection> caller;
    std::shared_ptr<platform::PeerConnection> callee;
    std::vector<platform::IceConnectionState> callerStates;
    std::vector<platform::IceConnectionState> calleeStates;
    std::vector<QString> remoteKinds;

    void connect(bool video) {
        QVariantMap capture{{QStringLiteral("audio"), true}};
        capture.insert(QStringLiteral("video"), video ? QVariant(QVariantMap{}) : QVariant(false));
        callerMedia = test::waitFor(webrtc->getUserMedia(capture));
        calleeMedia = test::waitFor(webrtc->getUserMedia(capture));
        const QVariantMap configuration{{QStringLiteral("iceServers"), QVariantList()}};
        caller = test::waitFor(webrtc->createPeerConnection(configuration));
        callee = test::waitFor(webrtc->createPeerConnection(configuration));
        wire(caller, callee, callerStates, false);
        wire(callee, caller, calleeStates, true);
        addTracks(caller, callerMedia);
        addTracks(callee, calleeMedia);
        const QVariantMap constraints{};
        auto offer = test::waitFor(caller->createOffer(constraints));
        test::waitFor(caller->setLocalDescription(offer));
        test::waitFor(callee->setRemoteDescription(offer));
        auto answer = test::waitFor(callee->createAnswer(constraints));
        test::waitFor(callee->setLocalDescription(answer));
        test::waitFor(caller->setRemoteDescription(answer));
    }
    void wire(const std::shared_ptr<platform::PeerConnection> &from, const std::shared_ptr<platform::PeerConnection> &to,
              std::vector<platform::IceConnectionState> &states, bool callee) {
        platform::PeerConnectionEvents events;
        std::weak_ptr<platform::PeerConnection> target = to;
        events.onIceCandidate = [target](const platform::IceCandidate &candidate) {
            if (auto peer = target.lock()) test::waitFor(peer->addIceCandidate(candidate));
        };
        events.onIceConnectionState = [&states](platform::IceConnectionState state) { states.push_back(state); };
        if (callee)
            events.onTrack = [this](const QString &kind, std::vector<std::shared_ptr<platform::MediaStream>>) {
                remoteKinds.push_back(kind);
            };
        from->setEvents(std::move(events));
    }
    static void addTracks(const std::shared_ptr<platform::PeerConnection> &connection,
                          const std::shared_ptr<platform::MediaStream> &media) {
        for (const auto &track : media->audioTracks()) test::waitFor(connection->addTrack(track, media));
        for (const auto &track : media->videoTracks()) test::waitFor(connection->addTrack(track, media));
    }
    static bool isUp(const std::vector<platform::IceConnectionState> &states) {
        return std::any_of(states.begin(), states.end(), [](auto s) {
            return s == platform::IceConnectionState::Connected || s == platform::IceConnectionState::Completed;
        });
    }
    void end() {
        for (const auto &connection : {caller, callee})
            if (connection) {
                test::waitFor(connection->close());
                test::waitFor(connection->dispose());
            }
        for (const auto &media : {callerMedia, calleeMedia})
            if (media) {
                for (const auto &track : media->audioTracks()) track->stop();
                for (const auto &track : media->videoTracks()) track->stop();
                test::waitFor(media->dispose());
            }
        caller.reset();
        callee.reset();
        callerMedia.reset();
        calleeMedia.reset();
    }
    GstPeerConnection &gst(const std::shared_ptr<platform::PeerConnection> &connection) {
        return static_cast<GstPeerConnection &>(*connection);
    }
};

int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Lets the idle streaming threads end; answers whether they did. GLib's own
// stop lowers the pool's idle allowance for a moment only: a thread that wakes
// late, or comes back from a just-ended pipeline, reads the restored allowance
// and idles on for 15 s. Held at none while we wait, every idle thread ends.
bool endIdleStreamingThreads() {
    gst_task_cleanup_all();
    const int kept = g_thread_pool_get_max_unused_threads();
    g_thread_pool_set_max_unused_threads(0);
    const bool ended = test::waitUntil([] { return g_thread_pool_get_num_unused_threads() == 0; }, 10s);
    g_thread_pool_set_max_unused_threads(kept);
    return ended;
}

// GStreamer keeps the threads its pipelines streamed on after the calls end,
// and the DTLS elements leave OpenSSL's per-thread state on them, which is
// freed only when a thread ends. The test program lets those threads end
// before it exits, so the sanitizer build's leak check, which runs at exit,
// finds none of that state.
class StreamingThreadsEnd : public ::testing::Environment {
public:
    void TearDown() override { endIdleStreamingThreads(); }
};
[[maybe_unused]] const auto *const kStreamingThreadsEnd = ::testing::AddGlobalTestEnvironment(new StreamingThreadsEnd);

QStringList threadNames() {
    QStringList names;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly)) names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    return names;
}

TEST(GstWebRtcTest, AnAudioCallOverTheLoopbackCarriesSoundBothWays) {
    LoopbackCall call;
    call.connect(false);
    ASSERT_TRUE(test::waitUntil([&] { return LoopbackCall::isUp(call.callerStates) && LoopbackCall::isUp(call.calleeStates); }, 20s));
    // At least 2 s of readings above -30 dB on each side.
    EXPECT_TRUE(test::waitUntil([&] {
        return call.gst(call.caller).loudReadings() >= 20 && call.gst(call.callee).loudReadings() >= 20;
    }, 20s)) << call.gst(call.caller).receivedAudioLevel() << " " << call.gst(call.callee).receivedAudioLevel();
    EXPECT_EQ(call.remoteKinds, std::vector<QString>{QStringLiteral("audio")});
    const auto offer = test::waitFor(call.caller->localDescription());
    ASSERT_TRUE(offer);
    EXPECT_FALSE(offer->sdp.contains(QStringLiteral("m=video")));
    EXPECT_TRUE(offer->sdp.contains(QStringLiteral("OPUS/48000")));
    call.end();
}

TEST(GstWebRtcTest, AVideoCallShowsThePeersFramesAndTheCameraSwitchSwapsTheSource) {
    LoopbackCall call;
    call.connect(true);
    ASSERT_TRUE(test::waitUntil([&] { return LoopbackCall::isUp(call.callerStates) && LoopbackCall::isUp(call.calleeStates); }, 20s));
    auto *remote = call.gst(call.callee).remoteStream()->videoFeed();
    EXPECT_TRUE(test::waitUntil([&] { return remote->framesShown() >= 10; }, 20s));
    EXPECT_EQ(remote->latest().size(), QSize(640, 480));
    auto renderer = call.webrtc->createVideoRenderer();
    renderer->setSource(call.callerMedia);
    ASSERT_TRUE(test::waitUntil([&] { return !renderer->latestFrame().isNull(); }, 10s));
    // The first test camera shows colour bars: the top left is light grey,
    // the top right blue. The second shows a ball on black.
    const QImage bars = renderer->latestFrame();
    EXPECT_GT(qGray(bars.pixel(10, 10)), 150);
    test::waitFor(call.callerMedia->videoTracks().front()->switchCamera());
    EXPECT_TRUE(test::waitUntil([&] { return qGray(renderer->latestFrame().pixel(10, 10)) < 40; }, 10s));
    // A frame a view still holds stays whole after the call and its
    // pipelines are gone: its pixels are the buffer GStreamer filled, which
    // the image keeps.
    const QImage keptRemote = remote->latest();
    const QImage keptPreview = renderer->latestFrame();
    const QImage remoteCopy = keptRemote.copy();
    const QImage previewCopy = keptPreview.copy();
    test::waitFor(renderer->dispose());
    call.end();
    renderer.reset();
    EXPECT_EQ(keptRemote, remoteCopy);
    EXPECT_EQ(keptPreview, previewCopy);
}

TEST(GstWebRtcTest, TwentyCallsInARowLeaveNoPipelineCaptureOrThread) {
    {
        LoopbackCall warmUp;
        warmUp.connect(false);
        test::waitUntil([&] { return LoopbackCall::isUp(warmUp.callerStates); }, 20s);
        warmUp.end();
    }
    // What the pool keeps idle goes before each count: what stays, stays.
    ASSERT_TRUE(endIdleStreamingThreads());
    const int threadsBefore = threadCount();
    for (int round = 0; round < 20; ++round) {
        LoopbackCall call;
        call.connect(round % 2 == 1);
        ASSERT_TRUE(test::waitUntil([&] { return LoopbackCall::isUp(call.callerStates); }, 20s)) << round;
        call.end();
        EXPECT_EQ(host::livePipelines(), 0) << round;
        EXPECT_EQ(host::GstCapturePipeline::live(), 0) << round;
    }
    // None grow per call.
    ASSERT_TRUE(endIdleStreamingThreads());
    test::waitUntil([&] { return threadCount() <= threadsBefore + 2; }, 20s);
    EXPECT_LE(threadCount(), threadsBefore + 2) << threadNames().join(QLatin1Char(',')).toStdString();
}

TEST(GstWebRtcTest, ACandidateWithoutAnIndexFindsItsLineThroughTheMid) {
    const QString sdp = QStringLiteral("v=0\r\nm=audio 9 UDP 111\r\na=mid:audio0\r\nm=video 9 UDP 96\r\na=mid:video1\r\n");
    EXPECT_EQ(GstPeerConnection::mlineIndexOf({QStringLiteral("c"), QStringLiteral("video1"), std::nullopt}, sdp), 1);
    EXPECT_EQ(GstPeerConnection::mlineIndexOf({QStringLiteral("c"), QStringLiteral("video1"), 0}, sdp), 0);
    EXPECT_EQ(GstPeerConnection::mlineIndexOf({QStringLiteral("c"), std::nullopt, std::nullopt}, sdp), 0);
    EXPECT_EQ(GstPeerConnection::midOf(1, sdp), QStringLiteral("video1"));
    EXPECT_EQ(GstPeerConnection::midOf(2, sdp), std::nullopt);
}

} // namespace
} // namespace velorin
