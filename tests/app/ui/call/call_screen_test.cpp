/*
 * Drives the call screen from dialling to hanging up with scripted WebRTC, hand-moved timers and a
 * navigator that holds the pages. makeSession() builds and initialises a session, show() puts a
 * screen for it on the navigator, and the callbacks record the summaries sent and count the ends.
 * Anything that shapes the session's start, such as refuseMedia, has to be set before
 * makeSession(). The tests then move the session or the clock, or hang up, and check what the
 * screen shows and what the callbacks noted.
 */
#include "core/config/server_endpoint.h"
#include "infra/call/call_session.h"
#include "infra/call/webrtc_ice_config.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/scripted_webrtc.h"
#include "support/long_texts.h"
#include "support/manual_timers.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/call/call_fab.h"
#include "ui/call/call_screen.h"
#include "ui/components/navigator.h"

#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

const QString kPeer = QStringLiteral("420222");

class CallScreenTest : public ::testing::Test {
protected:
    std::shared_ptr<CallSession> makeSession(CallRole role, bool video, const QString &name = QStringLiteral("Alice Novak")) {
        CallSession::Services services;
        services.webrtc = webrtc;
        services.iceConfig = std::make_shared<WebrtcIceConfig>(
            ServerEndpoint::loopback(1), nullptr, WebrtcIceConfig::Settings{{}, std::chrono::milliseconds(5000)});
        services.locale = std::make_shared<test::FixedLocale>(QLocale(QStringLiteral("en_US")));
        std::optional<platform::SessionDescription> offer;
        if (role == CallRole::callee) offer = platform::SessionDescription{QStringLiteral("offer"), QStringLiteral("x")};
        auto session = std::make_shared<CallSession>(services, video, name, kPeer,
                                                     std::nullopt, role, offer);
        // Finished before a screen exists, so refused media is already an error of the session
        // when show() builds the screen.
        test::waitFor(session->init());
        return session;
    }
    CallScreen *show(std::shared_ptr<CallSession> session) {
        CallScreenServices services;
        services.ownPhone = [this] { return ownPhone; };
        services.sendSummary = [this](QString own, QString text, QString room) {
            summaries.append(own + QLatin1Char('>') + room + QLatin1Char(':') + text);
        };
        services.timers = timers.source();
        auto *screen = new CallScreen(services, std::move(session), [this] { ++ends; });
        // A plain page below the call, so that the screen has something to go back to and depth()
        // reads 1 once the call page is gone.
        navigator.push(new QWidget);
        navigator.push(screen);
        navigator.resize(420, 760);
        navigator.show();
        QCoreApplication::processEvents();
        return screen;
    }
    void connectCaller(const std::shared_ptr<CallSession> &session) {
        // back() is the connection made last, so a session must be connected before the next one
        // is made.
        webrtc->peerConnections.back()->emitState(platform::IceConnectionState::Connected);
        QCoreApplication::processEvents();
        (void)session;
    }

    std::shared_ptr<test::ScriptedWebRtc> webrtc = std::make_shared<test::ScriptedWebRtc>();
    test::ManualTimers timers;
    Navigator navigator;
    QString ownPhone = QStringLiteral("420111");
    QStringList summaries;
    int ends = 0;
};

TEST_F(CallScreenTest, TheCallerDialsWithItsOwnPreviewAndTheCalleeIsAskedToAccept) {
    auto *dialling = show(makeSession(CallRole::caller, true));
    EXPECT_EQ(dialling->statusText(), QStringLiteral("Dialling..."));
    EXPECT_FALSE(dialling->showsAccept());
    EXPECT_TRUE(dialling->showsLocalPreview());
    EXPECT_TRUE(dialling->switchCameraButton());
    test::saveScreenshot(&navigator, QStringLiteral("call_dialling_video"));
    navigator.removePage(dialling);

    for (const bool video : {false, true}) {
        auto *ringing = show(makeSession(CallRole::callee, video));
        EXPECT_EQ(ringing->statusText(), video ? QStringLiteral("Incoming video call") : QStringLiteral("Incoming call"));
        EXPECT_TRUE(ringing->showsAccept());
        // Even a video call shows the callee no picture of itself until the call is answered.
        EXPECT_FALSE(ringing->showsLocalPreview());
        EXPECT_EQ(ringing->acceptButton()->toolTip(), QStringLiteral("Accept"));
        EXPECT_EQ(ringing->hangUpButton()->toolTip(), QStringLiteral("Hang up"));
        test::saveScreenshot(&navigator, video ? QStringLiteral("call_ringing_video") : QStringLiteral("call_ringing"));
        navigator.removePage(ringing);
    }
}

TEST_F(CallScreenTest, ConnectedShowsTheDurationInMinutesAndHidesTheAvatarInVideo) {
    EXPECT_EQ(CallScreen::formatDuration(0), QStringLiteral("00:00"));
    // 62 × 60 + 5 = 3725: the minutes run on past 59 instead of turning into hours.
    EXPECT_EQ(CallScreen::formatDuration(3725), QStringLiteral("62:05"));
    auto session = makeSession(CallRole::callee, true);
    auto *screen = show(session);
    test::waitFor(session->answer());
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->showsAccept());
    EXPECT_TRUE(screen->showsLocalPreview());
    EXPECT_FALSE(screen->showsAvatar());
    timers.advance(3725s);
    EXPECT_EQ(screen->statusText(), QStringLiteral("62:05"));
    test::saveScreenshot(&navigator, QStringLiteral("call_connected_video"));
    screen->hangUp();
    // The summary carries raw seconds after the kind of call, and its wording is Czech although
    // the session runs under en_US.
    EXPECT_EQ(summaries, QStringList{QStringLiteral("420111>420222:Hovor ukončen|video|3725")});
    EXPECT_EQ(ends, 1);
}

TEST_F(CallScreenTest, AnErrorShowsTheOverlayAndHangsUpOnceAfterFourSeconds) {
    webrtc->refuseMedia = true;
    auto session = makeSession(CallRole::caller, false);
    auto *screen = show(session);
    EXPECT_TRUE(screen->showsError());
    test::saveScreenshot(&navigator, QStringLiteral("call_error"));
    // 3999 ms and then 1 ms more pin the delay to exactly 4000 ms.
    timers.advance(3999ms);
    EXPECT_EQ(ends, 0);
    timers.advance(1ms);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(summaries, QStringList{QStringLiteral("420111>420222:Zmeškaný hovor|audio")});
    QCoreApplication::processEvents();
    // Only the plain page from show() is left: ending the call took its screen off the navigator.
    EXPECT_EQ(navigator.depth(), 1);
}

// The brightest channel of any pixel of `area` in `image`.
int brightest(const QImage &image, const QRect &area) {
    // QRect's bottom() and right() are inclusive, hence <= in both loops. The area must lie inside
    // the image, as QImage::pixel() gives no usable value beyond it.
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            most = std::max({most, qRed(pixel), qGreen(pixel), qBlue(pixel)});
        }
    return most;
}

TEST_F(CallScreenTest, TheErrorCoversTheAvatarTheNameAndTheControls) {
    webrtc->refuseMedia = true;
    auto *screen = show(makeSession(CallRole::caller, true));
    ASSERT_TRUE(screen->showsError());
    test::saveScreenshot(&navigator, QStringLiteral("call_error_video"));
    // Widget positions are used as pixel positions in this picture, which fits as long as the
    // device pixel ratio is 1.
    const QImage shot = screen->grab().toImage();
    const auto inScreen = [&](const QWidget *widget) { return QRect(widget->mapTo(screen, QPoint(0, 0)), widget->size()); };
    const auto *avatar = screen->findChild<QWidget *>(QStringLiteral("callAvatar"));
    const auto *name = screen->findChild<QLabel *>(QStringLiteral("callName"));
    ASSERT_TRUE(avatar && name);
    // The grey circle and the white name under 85 % black read at most
    // about 40; the text of the error stands below them.
    const QRect nameLeft = inScreen(name).adjusted(0, 0, -name->width() / 2 - 40, -name->height() / 2);
    // White under 85 % black comes to 255 × 0.15, about 38, so 48 leaves a little room. nameLeft
    // is only the upper left part of the label: one of 300 × 40 is cut to 110 × 20, which stays
    // clear of the error text.
    for (const QRect &area : {inScreen(avatar), nameLeft, inScreen(screen->hangUpButton())})
        EXPECT_LE(brightest(shot, area), 48) << area.x() << "," << area.y();
    // childAt() finds the topmost child, so a click meant for the hang-up button lands on the
    // overlay.
    EXPECT_EQ(screen->childAt(inScreen(screen->hangUpButton()).center())->objectName(), QStringLiteral("callError"));
}

// A caller named with a megabyte: the call screen shows what of the name
// fits its width.
TEST_F(CallScreenTest, AMegabyteLongNameHoldsTheUiThreadNoLongerThanTheBound) {
    // The first screen a process shows loads the style, icons and avatar
    // painting every later one reuses: a cost of the start, not of a name.
    show(makeSession(CallRole::callee, false));
    // grab() forces a full paint, so what is loaded on first painting is paid for before the
    // measuring starts.
    navigator.grab();
    for (const auto &[name, text] : test::longTexts()) {
        SCOPED_TRACE(name);
        auto session = makeSession(CallRole::callee, false, text);
        CallScreen *screen = nullptr;
        const double ms = test::longestThreadCpuMsOf({[&] { screen = show(session); }, [&] { navigator.grab(); }});
        EXPECT_LT(ms, test::kUiThreadBoundMs);
        const auto *shown = screen->findChild<QLabel *>(QStringLiteral("callName"));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->text().endsWith(QChar(0x2026)));
        EXPECT_EQ(navigator.width(), 420) << "the name widened the window";
    }
}

TEST_F(CallScreenTest, HangUpWhileTheErrorTimerWaitsOrAfterBackRunsOnce) {
    auto session = makeSession(CallRole::caller, false);
    auto *screen = show(session);
    // Starts the four-second wait. Going back ends the call first, and then neither hangUp() nor
    // the timer, long due after 5 s, may add a second end or summary.
    session->setConnectionError();
    navigator.back();
    EXPECT_EQ(ends, 1) << "back navigation hangs up";
    screen->hangUp();
    timers.advance(5s);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(summaries.size(), 1);
}

TEST_F(CallScreenTest, AShortCallIsMissedAndNoOwnPhoneWritesNoSummary) {
    auto session = makeSession(CallRole::caller, false);
    auto *screen = show(session);
    // Connected with no time passed, the call lasted 0 seconds and is summed up as missed, without
    // a number of seconds.
    connectCaller(session);
    EXPECT_EQ(screen->statusText(), QStringLiteral("00:00"));
    screen->hangUp();
    EXPECT_EQ(summaries, QStringList{QStringLiteral("420111>420222:Zmeškaný hovor|audio")});

    // The screen asks for the number through the callback, so clearing the field is enough. The
    // end is still reported, only the summary is left out.
    ownPhone.clear();
    auto *second = show(makeSession(CallRole::caller, false));
    second->hangUp();
    EXPECT_EQ(summaries.size(), 1);
    EXPECT_EQ(ends, 2);
}

TEST_F(CallScreenTest, AScreenOpenedAfterTheCallConnectedCountsAtOnce) {
    auto session = makeSession(CallRole::caller, false);
    // The change to connected happens before the screen exists, so the screen cannot wait for its
    // signal and has to read the state it finds.
    connectCaller(session);
    auto *screen = show(session);
    timers.advance(2s);
    EXPECT_EQ(screen->statusText(), QStringLiteral("00:02"));
    test::saveScreenshot(&navigator, QStringLiteral("call_connected_audio"));
}

} // namespace
} // namespace velorin
