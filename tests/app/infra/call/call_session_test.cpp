/*
 * Tests CallSession directly, with no manager to own it, answer frames or end it. Each test makes
 * a session, runs init(), feeds events through the scripted peer connection and reads the frames
 * sent or the session's state. With no manager to do it, the tests call teardown() themselves to
 * release the capture, connection and renderers.
 */
#include "call_fixture.h"

#include "support/log_capture.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using test::CallFixture;
using test::kPeerPhone;
using State = platform::IceConnectionState;

class CallSessionTest : public ::testing::Test, public CallFixture {
protected:
    // Returns after init() has finished, when the first offer has gone out and
    // lastPeerConnection() belongs to this session. Tests that count offers start from that one.
    std::shared_ptr<CallSession> makeCaller(bool video) {
        auto made = std::make_shared<CallSession>(sessionServices, video, QStringLiteral("Peer"), kPeerPhone,
                                                  std::nullopt, CallRole::caller);
        test::waitFor(made->init());
        return made;
    }
};

TEST_F(CallSessionTest, LocalCandidatesGoOutOneByOneWithTheirDefaults) {
    auto session = makeCaller(false);
    auto &connection = lastPeerConnection();
    connection.emitCandidate({QStringLiteral("candidate:1"), QStringLiteral("0"), 0});
    // A missing sdpMid goes out as an empty string and a missing index as 0, so the frame has the
    // same keys either way.
    connection.emitCandidate({QStringLiteral("candidate:2"), std::nullopt, std::nullopt});
    // A candidate with empty text is not sent, which is why three emitted candidates give two
    // frames.
    connection.emitCandidate({QString(), QStringLiteral("0"), 0});
    const auto ice = sentOfType("call-ice");
    ASSERT_EQ(ice.size(), 2u);
    EXPECT_EQ(ice[0].dump(),
              R"({"type":"call-ice","from":"420111","to":"420222","candidate":{"sdpMid":"0","sdpMLineIndex":0,"candidate":"candidate:1"}})");
    EXPECT_EQ(ice[1]["candidate"].dump(), R"({"sdpMid":"","sdpMLineIndex":0,"candidate":"candidate:2"})");
    test::waitFor(session->teardown());
}

TEST_F(CallSessionTest, ConnectedIsToldOnceAndAFailureLaterStillShowsTheError) {
    auto session = makeCaller(false);
    int changes = 0;
    // Connected after init(), so changes made during the setup are not counted.
    QObject::connect(session.get(), &CallSession::changed, [&changes] { ++changes; });
    auto &connection = lastPeerConnection();
    connection.emitState(State::Checking);
    connection.emitState(State::Connected);
    connection.emitState(State::Completed);
    connection.emitState(State::Disconnected);
    // Of the four states only Connected gives a signal: Checking comes too early, and the two
    // after it do not alter connected(). The count is read before Failed, which changes the error
    // text.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(session->connected());
    connection.emitState(State::Failed);
    // A failure sets the error but does not take connected() back.
    EXPECT_TRUE(session->connected());
    EXPECT_EQ(session->errorMessage(), QStringLiteral("The connection failed. Check your VPN or your internet connection."));
    test::waitFor(session->teardown());
}

TEST_F(CallSessionTest, AVideoCallAsksForTheCameraAndShowsTheRemoteVideoWhenItComes) {
    auto session = makeCaller(true);
    const auto video = webrtc->lastMediaConstraints.value(QStringLiteral("video")).toMap();
    EXPECT_EQ(video.value(QStringLiteral("facingMode")), QVariant(QStringLiteral("user")));
    EXPECT_EQ(video.value(QStringLiteral("width")).toMap().value(QStringLiteral("ideal")), QVariant(1280));
    EXPECT_EQ(lastPeerConnection().addedTrackKinds, (QStringList{QStringLiteral("audio"), QStringLiteral("video")}));
    // An audio track must not switch on the remote picture; the flag waits for a track of kind
    // "video".
    lastPeerConnection().emitTrack(QStringLiteral("audio"), {});
    EXPECT_FALSE(session->hasRemoteVideo());
    lastPeerConnection().emitTrack(QStringLiteral("video"), {nullptr});
    EXPECT_TRUE(session->hasRemoteVideo());
    test::waitFor(session->switchCamera());
    EXPECT_EQ(webrtc->cameraSwitches, 1);
    test::waitFor(session->teardown());
}

TEST_F(CallSessionTest, OnlyAnUnconnectedCallerWithAnOfferSendsItAgain) {
    test::LogCapture log;
    auto audio = makeCaller(false);
    // An audio call has no camera, so the request ends without reaching WebRTC.
    test::waitFor(audio->switchCamera());
    EXPECT_EQ(webrtc->cameraSwitches, 0);
    test::waitFor(audio->reSendOffer());
    // One offer from init() and one sent again.
    EXPECT_EQ(sentOfType("call-offer").size(), 2u);
    EXPECT_TRUE(log.contains(QStringLiteral("[CallSession] Re-sending offer to 420222")));
    lastPeerConnection().emitState(State::Connected);
    test::waitFor(audio->reSendOffer());
    EXPECT_EQ(sentOfType("call-offer").size(), 2u);

    // A callee holds the peer's offer, not one of its own. Neither init() nor reSendOffer() may
    // send an offer, so the count stays at 2.
    auto callee = std::make_shared<CallSession>(sessionServices, false, QStringLiteral("Peer"), kPeerPhone,
                                                std::nullopt, CallRole::callee,
                                                platform::SessionDescription{QStringLiteral("offer"), QStringLiteral("x")});
    test::waitFor(callee->init());
    test::waitFor(callee->reSendOffer());
    EXPECT_EQ(sentOfType("call-offer").size(), 2u);
    test::waitFor(audio->teardown());
    test::waitFor(callee->teardown());
}

TEST_F(CallSessionTest, TeardownReleasesEverythingOnce) {
    auto session = makeCaller(true);
    EXPECT_EQ(webrtc->openCaptures, 1);
    test::waitFor(session->teardown());
    // The second teardown() must find nothing left to do. Releasing twice would show below as more
    // than two disposed renderers or a second closePeerConnection.
    test::waitFor(session->teardown());
    EXPECT_EQ(webrtc->openCaptures, 0);
    EXPECT_EQ(webrtc->livePeerConnections, 0);
    EXPECT_EQ(webrtc->renderersDisposed, 2);
    EXPECT_EQ(webrtc->steps.count(QStringLiteral("closePeerConnection")), 1);
}

} // namespace
} // namespace velorin
