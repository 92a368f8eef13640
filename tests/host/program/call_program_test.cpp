#include "chat_program.h"
#include "screen_text.h"

#include "plugins/webrtc/gst_webrtc.h"
#include "support/device/simulated_call_peer.h"
#include "support/relay/relay_server.h"
#include "support/pixel_colours.h"
#include "support/wait_for.h"

#include <QImage>
#include <QRegularExpression>
#include <QTime>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// The call screen's round buttons: Accept in green, Hang up in red, 64 px
// wide (about 3,200 pixels, of which the icon takes some).
constexpr QRgb kAcceptGreen = 0xFF4CAF50;
constexpr QRgb kHangUpRed = 0xFFF44336;
constexpr int kColourTolerance = 16;
constexpr int kButtonPixels = 1500;
// The chat header's row, whose icons are from the right the menu's dots,
// the video camera and the phone.
constexpr int kHeaderHeight = 56;
constexpr int kVideoIcon = 1;
constexpr int kPhoneIcon = 2;
// The test camera's colour bars as the peer's view shows them after VP8.
constexpr QRgb kBarYellow = 0xFFFFFF00;
constexpr int kBarTolerance = 48;

// Two programs of two accounts on one display, each linked to its own
// phone, call each other with the test sources over the loopback.
class CallProgram : public ChatProgram {
protected:
    void SetUp() override {
        ChatProgram::SetUp();
        setVariable(QStringLiteral("VELORIN_TEST_MEDIA"), QStringLiteral("1"));
    }
    void TearDown() override {
        // Petra's phone goes before her device does, its call with it.
        if (m_petraPhone) contact(0).onOtherFrame = {};
        m_petraPhone.reset();
        ChatProgram::TearDown();
    }

    // Petra's phone takes calls as the simulated phone's contacts do, with
    // the test sources on the loopback interface, answering at once.
    test::SimulatedCallPeer &petraPhone() {
        if (!m_petraPhone) {
            m_petraPhone = std::make_unique<test::SimulatedCallPeer>(
                contact(0), relay().port(), std::make_shared<host::GstWebRtc>(true), std::chrono::milliseconds(0));
            contact(0).onOtherFrame = [phone = m_petraPhone.get()](const test::RelayJson &frame) { phone->take(frame); };
        }
        return *m_petraPhone;
    }
    bool petraPhoneConnected() { return petraPhone().session() && petraPhone().session()->connected(); }

    // The centre of the round button drawn in `colour` in the window.
    std::optional<QPoint> buttonOf(const QString &screenshot, QRgb colour) const {
        const QImage screen(screenshot);
        const QRect area = windowArea().intersected(screen.rect());
        qint64 sumX = 0;
        qint64 sumY = 0;
        int pixels = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                if (test::nearColour(screen.pixel(x, y), colour, kColourTolerance)) {
                    sumX += x;
                    sumY += y;
                    ++pixels;
                }
            }
        if (pixels < kButtonPixels) return std::nullopt;
        return QPoint(static_cast<int>(sumX / pixels), static_cast<int>(sumY / pixels));
    }
    bool showsButton(QRgb colour, const QString &name) {
        const QString shot = saveScreenAs(name);
        return !shot.isEmpty() && buttonOf(shot, colour).has_value();
    }
    // The top half of a narrow column in the middle of the window, where
    // the call screen's name and status stand. Reading it instead of the
    // whole window keeps each reading short: the callee rings for 60 s only,
    // and a loaded machine reads a whole window slowly.
    QRect statusColumn() const {
        const QRect window = windowArea();
        const int width = window.width() / 8;
        return {window.center().x() - width / 2, window.top(), width, window.height() / 2};
    }
    // Whether a word of the status column starts with `prefix`
    // ("Dialling...", whose dots the reader may read otherwise).
    bool showsWordStarting(const QString &prefix, const QString &name) {
        const QString shot = saveScreenAs(name);
        if (shot.isEmpty()) return false;
        const auto words = wordsOnScreen(shot, statusColumn());
        return std::any_of(words.begin(), words.end(), [&](const ScreenWord &word) { return word.text.startsWith(prefix); });
    }
    // How the duration is read in the status column: as light text over
    // the call screen's dark backdrop, or over the peer's video as white
    // text alone. The picture covers the window from its centre, so the test
    // camera's middle bar (green) stands behind the centred duration whatever
    // the window's size, and no edge between two bars falls in the column.
    static Ink durationInk(bool video) { return video ? Ink::White : Ink::Light; }
    // The call's duration ("00:07") read in the window, in seconds.
    std::optional<int> durationShown(const QString &name, Ink ink) {
        static const QRegularExpression clock(QStringLiteral(R"(^(\d\d):(\d\d)$)"));
        const QString shot = saveScreenAs(name);
        if (shot.isEmpty()) return std::nullopt;
        for (const auto &word : wordsOnScreen(shot, statusColumn(), ink))
            if (const auto match = clock.match(word.text); match.hasMatch())
                return match.captured(1).toInt() * 60 + match.captured(2).toInt();
        return std::nullopt;
    }
    // Whether the window shows a duration that then grows.
    bool durationRuns(const QString &name, bool video) {
        const Ink ink = durationInk(video);
        std::optional<int> first;
        return test::waitUntil(
            [&] {
                const auto now = durationShown(name, ink);
                if (!now) return false;
                if (!first) first = now;
                return *now > *first;
            },
            kReadLimit);
    }
    void bringToFront(const QString &window) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        lookAt(window);
    }
    std::function<std::optional<QPoint>(const QString &)> headerIcon(int fromRight) const {
        return [this, fromRight](const QString &screenshot) -> std::optional<QPoint> {
            const QRect chat = chatArea();
            const auto icons = iconsFromRight(screenshot, QRect(chat.left(), chat.top(), chat.width(), kHeaderHeight));
            if (icons.size() <= fromRight) return std::nullopt;
            return icons[fromRight];
        };
    }
    std::function<std::optional<QPoint>(const QString &)> button(QRgb colour) const {
        return [this, colour](const QString &screenshot) { return buttonOf(screenshot, colour); };
    }

    // Whether the window is covered by the peer's colour bars the right way
    // round: the yellow one, second of seven, stands in the left third, and
    // in the right third only within the mirrored preview in its corner.
    bool showsPeersBars(const QString &screenshot) const {
        const QImage screen(screenshot);
        const QRect window = windowArea();
        const QRect leftThird(window.left(), window.top(), window.width() / 3, window.height() / 2);
        const QRect rightThird = leftThird.translated(window.width() - leftThird.width(), 0);
        const int left = pixelsOfColor(screen, leftThird, kBarYellow, kBarTolerance);
        const int right = pixelsOfColor(screen, rightThird, kBarYellow, kBarTolerance);
        // The bar takes a seventh of the width over the upper two thirds.
        return left > window.width() / 7 * leftThird.height() / 2 && left > 4 * right;
    }

    // From the user's open chat with Petra: calls with the header's icon,
    // sees the call ring in Petra's program brought to the front, accepts
    // it there and sees the duration run on both sides; the user then hangs
    // up and both screens close. Screenshots are kept under `name`.
    void callAndHangUp(int icon, const QString &ringing, const QString &name, bool video) {
        const QString userWindow = window();
        // The two windows stand on the same spot: the ringing one comes in
        // front of the caller's.
        ASSERT_TRUE(clickUntil(headerIcon(icon), name + QStringLiteral("_button"), [&] { return isActive(m_petraWindow); }))
            << "the ringing program did not come to the front";
        lookAt(m_petraWindow);
        ASSERT_TRUE(waitForPhrase(ringing, name + QStringLiteral("_ringing"))) << "Petra's program does not ring";
        bringToFront(userWindow);
        EXPECT_TRUE(waitForScreen([&] { return showsWordStarting(QStringLiteral("Dialling"), name + QStringLiteral("_dialling")); }))
            << "no dialling screen";
        bringToFront(m_petraWindow);
        ASSERT_TRUE(clickUntil(button(kAcceptGreen), name + QStringLiteral("_accept"),
                               [&] { return !showsButton(kAcceptGreen, name + QStringLiteral("_accepted")); }))
            << "Accept did not take";
        EXPECT_TRUE(durationRuns(name + QStringLiteral("_connected_callee"), video)) << "no running duration for Petra";
        if (video) {
            EXPECT_TRUE(showsPeersBars(screenshotPath(name + QStringLiteral("_connected_callee"))))
                << "Petra's window does not show the user's camera";
        }
        bringToFront(userWindow);
        EXPECT_TRUE(durationRuns(name + QStringLiteral("_connected"), video)) << "no running duration for the user";
        if (video) {
            EXPECT_TRUE(showsPeersBars(screenshotPath(name + QStringLiteral("_connected"))))
                << "the user's window does not show Petra's camera";
        }
        ASSERT_TRUE(clickUntil(button(kHangUpRed), name + QStringLiteral("_hang_up"),
                               [&] { return !showsButton(kHangUpRed, name + QStringLiteral("_hung_up")); }))
            << "the user's call screen stayed";
        bringToFront(m_petraWindow);
        EXPECT_TRUE(test::waitUntil([&] { return !showsButton(kHangUpRed, name + QStringLiteral("_closed_callee")); },
                                    kReadLimit))
            << "Petra's call screen stayed";
        bringToFront(userWindow);
    }

    // The user's program and Petra's, each linked to its own phone, with
    // the user's chat with Petra open.
    void signInBoth() {
        ASSERT_NO_FATAL_FAILURE(signIn());
        const auto &petra = contacts()[0];
        ASSERT_TRUE(contactsWrite());
        const QString userWindow = window();
        m_petraWindow = signInContactProgram(0);
        ASSERT_FALSE(m_petraWindow.isEmpty()) << "Petra's program was not linked";
        bringToFront(userWindow);
        ASSERT_TRUE(openChat(petra.phone, petra.message, QStringLiteral("program_call_chat")))
            << "Petra's chat did not open";
    }

    QString m_petraWindow;
    std::unique_ptr<test::SimulatedCallPeer> m_petraPhone;
};

TEST_F(CallProgram, AnAudioCallRingsInThePeersProgramAndTheCallerHangsUp) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signInBoth());
    ASSERT_NO_FATAL_FAILURE(
        callAndHangUp(kPhoneIcon, QStringLiteral("Incoming call"), QStringLiteral("program_call_audio"), false));
    // The user hung up: the summary stands in the chat, at the time of the
    // hang-up, with the call's duration under it.
    const auto summary = lookFor(QStringLiteral("Call ended at"), QStringLiteral("program_call_summary"), chatArea());
    ASSERT_TRUE(summary) << "no call summary in the chat";
    QString line;
    QString below;
    for (const auto &word : wordsOnScreen(screenshotPath(QStringLiteral("program_call_summary")), chatArea())) {
        if (std::abs(word.box.center().y() - summary->center().y()) < summary->height()) line += word.text + QLatin1Char(' ');
        if (word.box.top() > summary->bottom() && word.box.top() < summary->bottom() + 3 * summary->height())
            below += word.text + QLatin1Char(' ');
    }
    const auto clock = QRegularExpression(QStringLiteral(R"(Call ended at (\d\d):(\d\d))")).match(line);
    ASSERT_TRUE(clock.hasMatch()) << line.toStdString();
    const int minutesOff =
        std::abs(QTime(clock.captured(1).toInt(), clock.captured(2).toInt()).secsTo(QTime::currentTime())) / 60;
    EXPECT_TRUE(minutesOff <= 5 || minutesOff >= 24 * 60 - 5) << line.toStdString();
    // The reader takes a 1 for an l now and then.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(Duration: ([\dlI]+m )?[\dlI]+s)")).match(below).hasMatch())
        << below.toStdString();

    // The call brought GStreamer, whose plugins load plain SQLite, into both
    // programs: the database goes on working with the cipher. A message that
    // comes now is stored encrypted (read back with the program's key) and
    // shown from the store.
    const QString later = QStringLiteral("Written after the call");
    send(contact(0), userPhone(), later);
    EXPECT_TRUE(test::waitUntil(
        [&] { return storedRows(QStringLiteral("messages"), QStringLiteral("text = '%1'").arg(later)) == 1; }, kReadLimit))
        << "the message after the call was not stored";
    EXPECT_TRUE(waitForPhrase(later, QStringLiteral("program_call_after"), chatArea()))
        << "the message after the call is not shown";
}

// The same with the camera: both windows show the peer's colour bars and,
// over them, a duration that grows; the chat then holds a video call's
// summary.
TEST_F(CallProgram, AVideoCallShowsThePeersCameraInBothProgramsAndTheCallerHangsUp) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signInBoth());
    ASSERT_NO_FATAL_FAILURE(
        callAndHangUp(kVideoIcon, QStringLiteral("Incoming video call"), QStringLiteral("program_call_video"), true));
    EXPECT_TRUE(lookFor(QStringLiteral("Video call ended at"), QStringLiteral("program_call_video_summary"), chatArea()))
        << "no video call summary in the chat";
}

// Petra has no program of her own here, only her phone: it answers the
// user's audio call, and later calls the user with its camera. Each call
// connects with a running duration, and each hang-up of the user writes a
// real call's summary into the chat, not a missed one.
TEST_F(CallProgram, AContactsPhoneAnswersTheUsersCallAndCallsBack) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    ASSERT_TRUE(contactsWrite());
    ASSERT_TRUE(openChat(petra.phone, petra.message, QStringLiteral("program_phone_call_chat"))) << "Petra's chat did not open";
    auto &phone = petraPhone();

    ASSERT_TRUE(clickUntil(headerIcon(kPhoneIcon), QStringLiteral("program_phone_call_button"),
                           [&] { return phone.session() != nullptr; }))
        << "the call did not reach Petra's phone";
    ASSERT_TRUE(test::waitUntil([&] { return petraPhoneConnected(); }, kReadLimit)) << "Petra's phone did not connect";
    EXPECT_TRUE(durationRuns(QStringLiteral("program_phone_call_connected"), false)) << "no running duration";
    ASSERT_TRUE(clickUntil(button(kHangUpRed), QStringLiteral("program_phone_call_hang_up"),
                           [&] { return !showsButton(kHangUpRed, QStringLiteral("program_phone_call_hung_up")); }))
        << "the call screen stayed";
    EXPECT_TRUE(test::waitUntil([&] { return !phone.session(); }, kReadLimit)) << "Petra's phone stayed in the call";
    EXPECT_TRUE(lookFor(QStringLiteral("Call ended at"), QStringLiteral("program_phone_call_summary"), chatArea()))
        << "no summary of the answered call in the chat";

    phone.call(userPhone(), true);
    ASSERT_TRUE(waitForPhrase(QStringLiteral("Incoming video call"), QStringLiteral("program_phone_call_back_ringing")))
        << "Petra's call does not ring";
    ASSERT_TRUE(clickUntil(button(kAcceptGreen), QStringLiteral("program_phone_call_back_accept"),
                           [&] { return !showsButton(kAcceptGreen, QStringLiteral("program_phone_call_back_accepted")); }))
        << "Accept did not take";
    EXPECT_TRUE(test::waitUntil([&] { return petraPhoneConnected(); }, kReadLimit)) << "Petra's phone did not connect";
    EXPECT_TRUE(durationRuns(QStringLiteral("program_phone_call_back_connected"), true)) << "no running duration";
    EXPECT_TRUE(showsPeersBars(screenshotPath(QStringLiteral("program_phone_call_back_connected"))))
        << "the window does not show the phone's camera";
    ASSERT_TRUE(clickUntil(button(kHangUpRed), QStringLiteral("program_phone_call_back_hang_up"),
                           [&] { return !showsButton(kHangUpRed, QStringLiteral("program_phone_call_back_hung_up")); }))
        << "the call screen stayed";
    EXPECT_TRUE(test::waitUntil([&] { return !phone.session(); }, kReadLimit)) << "Petra's phone stayed in the call";
    EXPECT_TRUE(
        lookFor(QStringLiteral("Video call ended at"), QStringLiteral("program_phone_call_back_summary"), chatArea()))
        << "no summary of the answered video call in the chat";
}

} // namespace
} // namespace velorin::host
