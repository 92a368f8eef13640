#include "call_fixture.h"

#include "core/utils/async_event.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using test::CallFixture;
using test::kOtherPhone;
using test::kPeerPhone;
using Json = nlohmann::ordered_json;

// Joins the gtest fixture to the shared call fixture and adds helpers for the active call.
// session() asks the manager afresh at each use, so it is null once the call has ended; tests
// assert it before they go through it.
class CallManagerTest : public ::testing::Test, public CallFixture {
protected:
    std::shared_ptr<CallSession> session() const { return manager->activeSession(); }
    // Needs an active session, since the pointer is used unchecked. Waiting for answer() covers
    // the work of accepting, and settle() then covers what that work has set off.
    void accept() {
        auto answering = session()->answer();
        test::waitFor(std::move(answering));
        settle();
    }
    // Starts the work `start` makes with every step of the WebRTC facility
    // held, lets the steps go one by one until `heldStep` has begun, has the
    // peer end the call there, and waits until the work has ended.
    void endTheCallDuring(const char *heldStep, const std::function<QCoro::Task<void>()> &start) {
        // The hold has to be on before start() runs, or the first steps could pass before the loop
        // below looks at them.
        webrtc->holdSteps(true);
        auto outcome = std::make_shared<test::detail::WaitOutcome<void>>();
        test::detail::runToEnd(start(), outcome);
        // The whole list is searched, so a name left from an earlier round would end the loop at
        // once; callers that repeat this clear the list between rounds. When nothing is held yet,
        // the event loop runs for up to 10 ms so the work can reach its next step. A name that is
        // never recorded would keep this looping for ever.
        while (!webrtc->steps.contains(QString::fromLatin1(heldStep))) {
            if (!webrtc->releaseNext()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // The end must arrive while heldStep is still pending. If the hold were lifted first, the
        // work could run to its end and the test would cover an ordinary hang-up instead.
        events.publishCallSignal(DecodedFrame(frameFrom("call-end", kPeerPhone)));
        webrtc->holdSteps(false);
        settle();
        // The work under test may still be resuming after the first settle(), so its own end is
        // awaited too; the second settle() takes in what that end has queued.
        test::waitUntil([&] { return outcome->done; });
        settle();
    }
    // Keeps the order in which the connection received the candidates, so comparing the result
    // checks order as well as content.
    std::vector<std::string> candidateTexts(const test::ScriptedPeerConnection &connection) const {
        std::vector<std::string> texts;
        for (const auto &candidate : connection.addedCandidates) texts.push_back(candidate.candidate.toStdString());
        return texts;
    }
};

TEST_F(CallManagerTest, AnOutgoingAudioCallOffersAudioOnlyAndShowsTheScreen) {
    startCall(false);
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->role(), CallRole::caller);
    EXPECT_EQ(webrtc->lastMediaConstraints.value(QStringLiteral("video")), QVariant(false));
    const auto offers = sentOfType("call-offer");
    ASSERT_EQ(offers.size(), 1u);
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(offers[0].dump(),
              R"({"type":"call-offer","from":"420111","to":"420222","video":false,"sdp":"v=0 offer","call_type":"audio"})");
    EXPECT_EQ(lastPeerConnection().addedTrackKinds, QStringList{QStringLiteral("audio")});
    const auto mandatory = lastPeerConnection().lastConstraints.value(QStringLiteral("mandatory")).toMap();
    EXPECT_EQ(mandatory.value(QStringLiteral("OfferToReceiveAudio")), QVariant(true));
    EXPECT_EQ(mandatory.value(QStringLiteral("OfferToReceiveVideo")), QVariant(false));
    EXPECT_EQ(navigator.pages.size(), 1);
    // Placing a call adds a page but does not bring up the window; an incoming offer does both.
    EXPECT_EQ(windowShown, 0);
}

// Covers two separate refusals: a start while another call is active, and a start to a group id.
TEST_F(CallManagerTest, AStartWhileACallExistsOrToAGroupDoesNothing) {
    startCall();
    startCall(true, kOtherPhone);
    EXPECT_EQ(sentOfType("call-offer").size(), 1u);
    EXPECT_EQ(session()->peerPhone(), kPeerPhone);
    // The first call has to be gone before the group start, otherwise the refusal could come from
    // the busy state and prove nothing about groups.
    session()->setConnectionError();
    lastOnEnd();
    settle();
    startCall(false, QStringLiteral("group_42"));
    EXPECT_FALSE(session());
    EXPECT_EQ(sentOfType("call-offer").size(), 1u);
}

// Nine frames are tried, three kinds from three senders, and none may answer, feed or end the
// call.
TEST_F(CallManagerTest, FramesFromAnotherPhoneOrWithoutASenderAreIgnoredAndTheTimeOutStillEndsTheCallWithTwoEnds) {
    startCall();
    const Json candidate{{"candidate", "candidate:1"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}};
    // Another phone, a frame without "from", and one whose "from" holds no digit.
    for (const QString &sender : {kOtherPhone, QString(), QStringLiteral("peer")}) {
        for (auto frame : {frameFrom("call-answer", sender), iceFrom(sender, candidate), frameFrom("call-end", sender)}) {
            // An empty sender stands for a frame with no "from" at all, so the key is removed
            // rather than left as an empty string.
            if (sender.isEmpty()) frame.erase("from");
            deliver(frame);
        }
    }
    ASSERT_TRUE(session());
    EXPECT_FALSE(lastPeerConnection().remote);
    EXPECT_TRUE(lastPeerConnection().addedCandidates.empty());
    // Zero here, with no candidates added above, shows that foreign candidates are neither applied
    // nor kept for later.
    EXPECT_EQ(session()->pendingRemoteCandidates(), 0);
    // The no-answer limit of 45 s still fires, which shows that the ignored answers did not stop
    // its timer.
    advance(45s);
    EXPECT_FALSE(session());
    EXPECT_EQ(sentOfType("call-end").size(), 2u);
    EXPECT_TRUE(navigator.pages.isEmpty());
}

TEST_F(CallManagerTest, ThePeersAnswerEndsTheWaitAndTheCallConnects) {
    startCall();
    deliver(frameFrom("call-answer", kPeerPhone));
    ASSERT_TRUE(lastPeerConnection().remote);
    EXPECT_EQ(lastPeerConnection().remote->type, QStringLiteral("answer"));
    // The same 45 s that end an unanswered call pass without effect, because the answer has
    // stopped the wait. The caller counts as connected only after the ICE state below.
    advance(45s);
    EXPECT_TRUE(session());
    EXPECT_TRUE(sentOfType("call-end").empty());
    lastPeerConnection().emitState(platform::IceConnectionState::Connected);
    EXPECT_TRUE(session()->connected());
}

// A candidate may come before the answer. It is queued, as there is no remote description yet, but
// it does not count as an answer, so the call still ends at 45 s.
TEST_F(CallManagerTest, ACandidateFromThePeerLeavesTheNoAnswerTimeOutRunning) {
    startCall();
    deliver(iceFrom(kPeerPhone, Json{{"candidate", "candidate:early"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}));
    EXPECT_EQ(session()->pendingRemoteCandidates(), 1);
    advance(45s);
    EXPECT_FALSE(session());
    EXPECT_EQ(sentOfType("call-end").size(), 2u);
    EXPECT_TRUE(navigator.pages.isEmpty());
}

TEST_F(CallManagerTest, HangingUpStopsEveryLocalTrackBeforeTheStreamIsReleased) {
    startCall(true);
    // Drops the steps of the setup, so that the comparison below covers the hang-up alone.
    webrtc->steps.clear();
    lastOnEnd();
    settle();
    // The full list is compared, so a missing, extra or reordered step fails. The connection goes
    // first, then both tracks stop, and only then is the stream that holds them disposed, followed
    // by the two renderers.
    EXPECT_EQ(webrtc->steps,
              (QStringList{QStringLiteral("closePeerConnection"), QStringLiteral("disposePeerConnection"),
                           QStringLiteral("stopTrack audio"), QStringLiteral("stopTrack video"),
                           QStringLiteral("disposeStream"), QStringLiteral("disposeRenderer"),
                           QStringLiteral("disposeRenderer")}));
    EXPECT_EQ(webrtc->openCaptures, 0);
}

TEST_F(CallManagerTest, CandidatesBeforeTheRemoteDescriptionAreAddedInArrivalOrderWithIntegerIndexes) {
    startCall();
    // The fractional index is cut down to an integer, 1.75 becoming 1 and not 2. The next
    // candidate has no index and must stay without one rather than turn into 0.
    deliver(iceFrom(kPeerPhone, Json{{"candidate", "candidate:a"}, {"sdpMid", "0"}, {"sdpMLineIndex", 1.75}}));
    deliver(iceFrom(kPeerPhone, Json{{"candidate", "candidate:b"}, {"sdpMid", "1"}}));
    EXPECT_EQ(session()->pendingRemoteCandidates(), 2);
    deliver(frameFrom("call-answer", kPeerPhone));
    const auto &added = lastPeerConnection().addedCandidates;
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(candidateTexts(lastPeerConnection()), (std::vector<std::string>{"candidate:a", "candidate:b"}));
    EXPECT_EQ(added[0].sdpMLineIndex, 1);
    EXPECT_EQ(added[1].sdpMLineIndex, std::nullopt);
    EXPECT_EQ(added[1].sdpMid, QStringLiteral("1"));
    // With the remote description in place, a candidate goes straight to the connection and makes
    // the third.
    deliver(iceFrom(kPeerPhone, Json{{"candidate", "candidate:c"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}));
    EXPECT_EQ(lastPeerConnection().addedCandidates.size(), 3u);
}

TEST_F(CallManagerTest, ACandidateQueuedWhileTheQueueDrainsIsStillAdded) {
    startCall();
    deliver(iceFrom(kPeerPhone, Json{{"candidate", "candidate:a"}, {"sdpMLineIndex", 0}}));
    // The answer and the second candidate must overlap, so steps are held and frames are published
    // without settling in between.
    webrtc->holdSteps(true);
    events.publishCallSignal(DecodedFrame(frameFrom("call-answer", kPeerPhone)));
    // Its check of the remote description begins before that is set.
    events.publishCallSignal(DecodedFrame(iceFrom(kPeerPhone, Json{{"candidate", "candidate:b"}, {"sdpMLineIndex", 0}})));
    // The last two recorded steps show that the answer is waiting to set the description and "b"
    // is waiting on its check. The two releases below rely on this order.
    ASSERT_EQ(webrtc->steps.mid(webrtc->steps.size() - 2),
              (QStringList{QStringLiteral("setRemoteDescription"), QStringLiteral("remoteDescription")}));
    webrtc->releaseNext(); // the remote description is set; the drain takes "a" and waits
    QCoreApplication::processEvents();
    webrtc->releaseNext(); // "b" finds no description in its earlier check: queued during the drain
    webrtc->holdSteps(false);
    settle();
    EXPECT_EQ(candidateTexts(lastPeerConnection()), (std::vector<std::string>{"candidate:a", "candidate:b"}));
    EXPECT_EQ(session()->pendingRemoteCandidates(), 0);
}

TEST_F(CallManagerTest, AnIncomingOfferRingsShowsTheScreenAndAcceptingAnswers) {
    deliver(offer(kPeerPhone, true));
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->role(), CallRole::callee);
    EXPECT_TRUE(session()->video());
    EXPECT_EQ(windowShown, 1);
    EXPECT_TRUE(manager->ringHelper().isRinging());
    EXPECT_EQ(alert->sounds, 1);
    EXPECT_EQ(navigator.pages.size(), 1);
    // The microphone and camera stay closed while the phone rings; capture starts on accepting.
    EXPECT_EQ(webrtc->openCaptures, 0);
    // The ring repeats after 1500 ms, so the count goes from 1 to 2.
    advance(1500ms);
    EXPECT_EQ(alert->sounds, 2);
    // Arrives before there is a peer connection to take it, so the session has to keep it until
    // accept() sets the remote description.
    deliver(iceFrom(kPeerPhone, Json{{"candidate", "candidate:early"}, {"sdpMLineIndex", 0}}));
    accept();
    // Unlike the caller's test, this one emits no ICE state before connected() is expected to
    // hold.
    EXPECT_TRUE(session()->connected());
    EXPECT_FALSE(manager->ringHelper().isRinging());
    EXPECT_EQ(lastPeerConnection().remote->sdp, QStringLiteral("v=0 remote offer"));
    EXPECT_EQ(candidateTexts(lastPeerConnection()), std::vector<std::string>{"candidate:early"});
    const auto answers = sentOfType("call-answer");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].dump(), R"({"type":"call-answer","from":"420111","to":"420222","sdp":"v=0 answer"})");
    EXPECT_EQ(lastPeerConnection().addedTrackKinds,
              (QStringList{QStringLiteral("audio"), QStringLiteral("video")}));
    // An unanswered incoming call ends after 60 s, so surviving that long shows that accepting has
    // stopped the limit.
    advance(60s);
    EXPECT_TRUE(session());
    deliver(frameFrom("call-end", kPeerPhone));
    EXPECT_FALSE(session());
    // The callee sends one call-end of its own even though the peer was the one to hang up.
    EXPECT_EQ(sentOfType("call-end").size(), 1u);
    EXPECT_TRUE(navigator.pages.isEmpty());
    EXPECT_EQ(webrtc->openCaptures, 0);
    EXPECT_EQ(webrtc->livePeerConnections, 0);
}

TEST_F(CallManagerTest, ARingingCallKeepsSixtyFourShortCandidatesAndDropsTheRestWithoutStoppingTheRing) {
    test::LogCapture log;
    deliver(offer(kPeerPhone));
    // The two lengths sit on either side of the limit: a text of 4096 characters is kept and one
    // of 4097 is dropped.
    const std::string longest(4096, 'a');
    const std::string tooLong(4097, 'b');
    deliver(iceFrom(kPeerPhone, Json{{"candidate", tooLong}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}));
    // The limit holds for sdpMid too, so a short candidate with an overlong sdpMid is dropped as
    // well.
    deliver(iceFrom(kPeerPhone, Json{{"candidate", "candidate:mid"}, {"sdpMid", tooLong}, {"sdpMLineIndex", 0}}));
    deliver(iceFrom(kPeerPhone, Json{{"candidate", longest}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}));
    EXPECT_EQ(session()->pendingRemoteCandidates(), 1);
    std::vector<std::string> expected{longest};
    // One of the 64 places is already taken by the longest candidate. Numbers 0 to 62 fill the
    // other 63, and 63 to 79, which makes 17, are dropped.
    for (int i = 0; i < 80; ++i) {
        const std::string text = "candidate:" + std::to_string(i);
        if (i < 63) expected.push_back(text);
        deliver(iceFrom(kPeerPhone, Json{{"candidate", text}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}));
    }
    EXPECT_EQ(session()->pendingRemoteCandidates(), 64);
    // Two drops for length and 17 for the full queue, each logged once.
    EXPECT_EQ(log.count(QStringLiteral("[CallSession] dropped a remote candidate")), 2 + 17);
    EXPECT_TRUE(manager->ringHelper().isRinging());
    EXPECT_EQ(navigator.pages.size(), 1);
    EXPECT_TRUE(sent.empty());
    accept();
    EXPECT_TRUE(session()->connected());
    EXPECT_EQ(candidateTexts(lastPeerConnection()), expected);
    // The call has taken its share: after the answer nothing more is added.
    deliver(iceFrom(kPeerPhone, Json{{"candidate", tooLong}, {"sdpMLineIndex", 0}}));
    deliver(iceFrom(kPeerPhone, Json{{"candidate", "candidate:late"}, {"sdpMLineIndex", 0}}));
    EXPECT_EQ(candidateTexts(lastPeerConnection()), expected);
    // The overlong and the late candidate add two more drops, 21 in all. The share of 64 is not
    // renewed when the queue is emptied into the connection.
    EXPECT_EQ(log.count(QStringLiteral("[CallSession] dropped a remote candidate")), 2 + 17 + 2);
}

// However the peer spreads its candidates over the call, before the answer
// or after it, on either side, the call takes 64 and drops the rest.
TEST_F(CallManagerTest, ACallTakesSixtyFourCandidatesHoweverTheyAreSpreadOverIt) {
    struct Case {
        const char *name;
        CallRole role;
        // Of the 100 sent, how many come before the answer.
        int beforeAnswer;
    };
    // In the cases with 30, numbers 0 to 29 wait in the queue, 30 to 63 are taken after the
    // answer, and 64 to 99 are dropped. The result must be the same as when the 100 come on one
    // side of the answer.
    const Case cases[] = {
        {"callee, all after accepting", CallRole::callee, 0},
        {"callee, 30 before accepting", CallRole::callee, 30},
        {"callee, all before accepting", CallRole::callee, 100},
        {"caller, all after the peer's answer", CallRole::caller, 0},
        {"caller, 30 before the peer's answer", CallRole::caller, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the count of drops starts from zero.
        test::LogCapture log;
        if (c.role == CallRole::callee) deliver(offer(kPeerPhone));
        else startCall();
        ASSERT_TRUE(session());
        // Takes the range from `from` up to but not including `to`, so the two calls below meet
        // without a gap or a repeat. With 100 before the answer, the second call sends nothing.
        const auto sendCandidates = [&](int from, int to) {
            for (int i = from; i < to; ++i)
                deliver(iceFrom(kPeerPhone, Json{{"candidate", "candidate:" + std::to_string(i)}, {"sdpMLineIndex", 0}}));
        };
        sendCandidates(0, c.beforeAnswer);
        if (c.role == CallRole::callee) accept();
        else deliver(frameFrom("call-answer", kPeerPhone));
        sendCandidates(c.beforeAnswer, 100);
        std::vector<std::string> expected;
        for (int i = 0; i < 64; ++i) expected.push_back("candidate:" + std::to_string(i));
        EXPECT_EQ(candidateTexts(lastPeerConnection()), expected);
        EXPECT_EQ(session()->pendingRemoteCandidates(), 0);
        EXPECT_EQ(log.count(QStringLiteral("[CallSession] dropped a remote candidate")), 100 - 64);
        // The call must be over before the next case, which would otherwise find the manager busy.
        deliver(frameFrom("call-end", kPeerPhone));
        ASSERT_FALSE(session());
    }
}

TEST_F(CallManagerTest, OffersThatMustNotRingDoNothingAtAll) {
    Contact blocked;
    blocked.phone = kOtherPhone;
    blocked.isBlocked = true;
    contacts->store(blocked);
    auto withoutSdp = offer(kPeerPhone);
    withoutSdp.erase("sdp");
    auto emptySdp = offer(kPeerPhone);
    emptySdp["sdp"] = "";
    // Each offer fails for its own reason: no sdp, an empty sdp, a sender without digits, and a
    // blocked contact.
    for (const auto &frame : {withoutSdp, emptySdp, offer(QStringLiteral("no digits")), offer(kOtherPhone)}) {
        deliver(frame);
        EXPECT_FALSE(session()) << frame.dump();
    }
    EXPECT_EQ(windowShown, 0);
    EXPECT_EQ(alert->sounds, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(screensBuilt, 0);
}

TEST_F(CallManagerTest, AnOfferWhileBusyShowsNoWindowRingsNothingAndSendsNothing) {
    startCall();
    // Removes the frames of the first call, so the empty list below speaks for the second offer
    // alone. That offer gets no call-end, unlike one that loses the race during the contact
    // lookup.
    sent.clear();
    deliver(offer(kOtherPhone));
    EXPECT_EQ(session()->peerPhone(), kPeerPhone);
    EXPECT_EQ(windowShown, 0);
    EXPECT_EQ(alert->sounds, 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(CallManagerTest, ThePeerComingOnlineGetsTheSameOfferAgainUntilConnected) {
    startCall();
    // Of these three updates only the first causes a new offer: the second names another phone and
    // the third reports the peer going offline. That gives two offers in total.
    events.publishUserStatus(UserStatusUpdate{true, kPeerPhone});
    events.publishUserStatus(UserStatusUpdate{true, kOtherPhone});
    events.publishUserStatus(UserStatusUpdate{false, kPeerPhone});
    settle();
    const auto offers = sentOfType("call-offer");
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[1], offers[0]);
    // Completed counts as connected just as Connected does, so the next online update sends
    // nothing.
    lastPeerConnection().emitState(platform::IceConnectionState::Completed);
    events.publishUserStatus(UserStatusUpdate{true, kPeerPhone});
    settle();
    EXPECT_EQ(sentOfType("call-offer").size(), 2u);
}

TEST_F(CallManagerTest, AnUnansweredIncomingCallEndsAfterSixtySecondsAsIfThePeerHungUp) {
    deliver(offer(kPeerPhone));
    // One second short of the limit the call is still there; the next second brings it to 60 s and
    // ends it.
    advance(59s);
    EXPECT_TRUE(session());
    advance(1s);
    EXPECT_FALSE(session());
    EXPECT_FALSE(manager->ringHelper().isRinging());
    EXPECT_TRUE(navigator.pages.isEmpty());
    EXPECT_EQ(sentOfType("call-end").size(), 1u);
    // The following 3 s would hold two more rings at one per 1500 ms, so an unchanged count shows
    // the ring has stopped.
    const int sounds = alert->sounds;
    advance(3s);
    EXPECT_EQ(alert->sounds, sounds);
}

// Disposing differs from hanging up: the peer is sent nothing and the page stays, but the local
// capture is still released.
TEST_F(CallManagerTest, DisposeEndsTheCallWithoutAFrameAndLeavesTheScreen) {
    startCall();
    manager->dispose();
    settle();
    EXPECT_FALSE(session());
    EXPECT_TRUE(sentOfType("call-end").empty());
    EXPECT_EQ(navigator.pages.size(), 1);
    EXPECT_EQ(webrtc->openCaptures, 0);
}

TEST_F(CallManagerTest, WithoutANavigatorTheScreenWaitsThenTheCallEndsOnce) {
    // Detaches the navigator, so there is nowhere to put the screen while the call rings.
    navigatorKey->attach(nullptr, {}, {});
    deliver(offer(kPeerPhone));
    ASSERT_TRUE(session());
    EXPECT_EQ(screensBuilt, 0);
    // The screen is tried again every 300 ms. After 29 intervals, 8.7 s, the call is still alive,
    // and the thirtieth, at 9 s, ends it.
    advance(300ms * 29);
    EXPECT_TRUE(session());
    advance(300ms);
    EXPECT_FALSE(session());
    EXPECT_EQ(sentOfType("call-end").size(), 1u);
    EXPECT_FALSE(manager->ringHelper().isRinging());

    // A second call shows the other outcome: the navigator comes back after three intervals, and
    // the next one builds the screen exactly once.
    deliver(offer(kPeerPhone));
    advance(300ms * 3);
    navigator.attachTo(*navigatorKey);
    advance(300ms);
    EXPECT_EQ(screensBuilt, 1);
    EXPECT_EQ(navigator.pages.size(), 1);
}

TEST_F(CallManagerTest, ACallEndDuringTheCalleesPreparationLeavesNoRingAndNoScreen) {
    webrtc->holdSteps(true);
    events.publishCallSignal(DecodedFrame(offer(kPeerPhone)));
    // Lets the offer get as far as making a session while its preparation is held, so that the end
    // arrives between the two.
    QCoreApplication::processEvents();
    ASSERT_TRUE(session());
    events.publishCallSignal(DecodedFrame(frameFrom("call-end", kPeerPhone)));
    webrtc->holdSteps(false);
    settle();
    EXPECT_FALSE(session());
    EXPECT_EQ(alert->sounds, 0);
    EXPECT_EQ(screensBuilt, 0);
    EXPECT_EQ(sentOfType("call-end").size(), 1u);
}

// The held steps run from opening the capture to making the offer. Wherever the end arrives, the
// start must release what it has already opened and go no further.
TEST_F(CallManagerTest, AnEndDuringTheCallersPreparationLeavesNoCaptureOpen) {
    for (const char *heldStep : {"getUserMedia", "createPeerConnection", "addTrack", "createOffer"}) {
        SCOPED_TRACE(heldStep);
        endTheCallDuring(heldStep,
                         [&] { return manager->startVideoCall(QStringLiteral("Peer"), kPeerPhone, std::nullopt); });
        EXPECT_FALSE(session());
        EXPECT_EQ(webrtc->openCaptures, 0);
        EXPECT_EQ(webrtc->livePeerConnections, 0);
        EXPECT_EQ(screensBuilt, 0);
        // Without this the next round would find step names from this one and end the call too
        // early.
        webrtc->steps.clear();
    }
    // Checked after the last round, so it covers the four of them, including the one where the
    // offer was just being made.
    EXPECT_TRUE(sentOfType("call-offer").empty());
}

TEST_F(CallManagerTest, AnEndWhileAcceptingLeavesNoCaptureOpenAndSendsNoAnswer) {
    for (const char *heldStep : {"getUserMedia", "createPeerConnection", "addTrack", "setRemoteDescription",
                                 "createAnswer", "setLocalDescription"}) {
        SCOPED_TRACE(heldStep);
        deliver(offer(kPeerPhone, true));
        ASSERT_TRUE(session());
        // Cleared after the offer is delivered, so endTheCallDuring() looks only at steps that
        // accepting has begun.
        webrtc->steps.clear();
        endTheCallDuring(heldStep, [&] { return session()->answer(); });
        EXPECT_FALSE(session());
        EXPECT_EQ(webrtc->openCaptures, 0);
        EXPECT_EQ(webrtc->livePeerConnections, 0);
        EXPECT_TRUE(navigator.pages.isEmpty());
    }
    // Holds over the six rounds, even for the last held step, where the answer exists but has not
    // been sent.
    EXPECT_TRUE(sentOfType("call-answer").empty());
}

TEST_F(CallManagerTest, ASecondAcceptStartsNothing) {
    deliver(offer(kPeerPhone));
    // QCoro tasks start running when called, so the first accept is already under way when the
    // second is asked for; neither is waited for until both exist.
    auto first = session()->answer();
    auto second = session()->answer();
    test::waitFor(std::move(first));
    test::waitFor(std::move(second));
    settle();
    EXPECT_EQ(webrtc->peerConnections.size(), 1u);
    EXPECT_EQ(webrtc->openCaptures, 1);
    EXPECT_EQ(sentOfType("call-answer").size(), 1u);
}

// The first lookup waits until the test lets it go.
class HeldContactRepository : public test::FakeContactRepository {
public:
    // The id is taken by value, so it lives in the coroutine and stays valid across the wait. The
    // lookup itself happens after the release.
    QCoro::Task<std::optional<Contact>> getContact(QString id) override {
        if (hold) co_await released.wait();
        auto contact = co_await FakeContactRepository::getContact(std::move(id));
        co_return contact;
    }
    bool hold = true;
    AsyncEvent released;
};

TEST_F(CallManagerTest, TwoOffersDuringTheContactLookupMakeOneSessionAndTheOtherPeerGetsOneEnd) {
    auto held = std::make_shared<HeldContactRepository>();
    CallManager::Services services;
    services.session = sessionServices;
    services.events = &events;
    services.buildScreen = [this](std::shared_ptr<CallSession>, std::function<void()>) -> QWidget * {
        ++screensBuilt;
        return new QWidget;
    };
    services.timers = timers.source();
    // The fixture's manager is wound down before being replaced. The new one is built on the
    // fixture's events, timers and navigator key but looks contacts up through `held`.
    manager->dispose();
    manager = std::make_unique<CallManager>(std::move(services), navigatorKey, held,
                                            std::make_unique<CallRingHelper>(alert, timers.source()));
    test::waitFor(manager->start());
    events.publishCallSignal(DecodedFrame(offer(kPeerPhone)));
    events.publishCallSignal(DecodedFrame(offer(kOtherPhone)));
    // Brings both offers into the lookup before it is released. Neither has a session yet, so the
    // manager cannot turn the second away as busy at its arrival; it has to decide again after the
    // lookup.
    QCoreApplication::processEvents();
    held->released.set();
    settle();
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->peerPhone(), kPeerPhone);
    const auto ends = sentOfType("call-end");
    ASSERT_EQ(ends.size(), 1u);
    // The first offer to arrive wins, and the end goes to the peer that lost.
    EXPECT_EQ(ends[0]["to"], kOtherPhone.toStdString());
    EXPECT_EQ(screensBuilt, 1);
}

TEST_F(CallManagerTest, AFailedStartShowsTheErrorAndANewCallWorksAfterTheHangUp) {
    webrtc->refusePeerConnection = true;
    startCall();
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->errorMessage(), QStringLiteral("The connection failed. Check your VPN or your internet connection."));
    EXPECT_EQ(screensBuilt, 1);
    // The capture is opened before the peer connection, so it is still held when the connection is
    // refused. The session stays to show the error, and the hang-up releases the capture.
    EXPECT_EQ(webrtc->openCaptures, 1);
    lastOnEnd();
    settle();
    EXPECT_FALSE(session());
    EXPECT_EQ(sentOfType("call-end").size(), 1u);
    EXPECT_EQ(webrtc->openCaptures, 0);
    webrtc->refusePeerConnection = false;
    startCall();
    EXPECT_EQ(sentOfType("call-offer").size(), 1u);
}

TEST_F(CallManagerTest, ARefusedMicrophoneSendsNoOfferButShowsTheScreenWithThePlatformsText) {
    webrtc->refuseMedia = true;
    startCall();
    ASSERT_TRUE(session());
#ifndef Q_OS_WIN
    // The exact text is checked on platforms other than Windows.
    EXPECT_EQ(session()->errorMessage(),
              QStringLiteral("Could not open the microphone or camera. Check that it is connected, not used by another "
                             "program and allowed in the system settings."));
#endif
    EXPECT_TRUE(sentOfType("call-offer").empty());
    // Media is asked for first, so a refusal stops the start before a connection is made.
    EXPECT_TRUE(webrtc->peerConnections.empty());
    EXPECT_EQ(screensBuilt, 1);
}

} // namespace
} // namespace velorin
