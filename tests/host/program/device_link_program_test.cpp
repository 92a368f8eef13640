/*
 * Drives the whole program through device linking against a local relay and judges the result by
 * what is drawn on the screen. Screenshots give the pairing offer from its QR code, and the error
 * text and its button from their pixel colours. The test lets one offer expire, asks for another
 * by clicking where the button was found, and has a simulated phone answer it. The relay's
 * received "register" frames then show which identity the program took. Each stage needs the one
 * before it: the click uses the error view, and the phone uses the second offer's text.
 */
#include "screen_text.h"
#include "signed_in_program.h"
#include "whole_program.h"

#include "core/crypto/crypto_utils.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/screen_qr.h"
#include "support/wait_for.h"

#include <QImage>
#include <QRect>
#include <QTemporaryDir>

#include <optional>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

const QString kPhone = QStringLiteral("420700000001");

// All three bounds must hold: (220, 80, 70) counts as red, while white fails on green and blue
// although its red is 255.
bool isErrorRed(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 120 && qBlue(pixel) < 110;
}

// The error text of the link screen in its red, and the button under it: the
// first band of drawn rows below the text, across the text's width.
struct ErrorView {
    QRect text;
    QRect button;
};

// Unites every red pixel of the screen into one box, then scans down from it for the button. An
// empty result means the view is not fully drawn yet, so a caller can try again with a newer
// screenshot.
std::optional<ErrorView> errorViewIn(const QImage &screen) {
    ErrorView view;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (isErrorRed(screen.pixel(x, y))) view.text |= QRect(x, y, 1, 1);
    // A few stray pixels are no sentence.
    if (view.text.width() < 100) return std::nullopt;
    // The box holds all the red pixels, so a point 20 pixels to its left is none of the text's
    // own.
    const QRgb background = screen.pixel(view.text.left() - 20, view.text.top());
    // The three channel differences are summed: 25 in each gives 75 and counts as drawn, 20 in
    // each gives 60 and does not.
    auto drawn = [&](QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
                   std::abs(qBlue(pixel) - qBlue(background)) >
               60;
    };
    for (int y = view.text.bottom() + 1; y < std::min(screen.height(), view.text.bottom() + 200); ++y) {
        QRect row;
        for (int x = view.text.left(); x <= view.text.right(); ++x)
            if (drawn(screen.pixel(x, y))) row |= QRect(x, y, 1, 1);
        // Empty rows above the button are the gap and are skipped; the first empty row after it
        // ends the band, so nothing lower is joined to it.
        if (row.isEmpty() && !view.button.isEmpty()) break;
        view.button |= row;
    }
    if (view.button.height() < 10) return std::nullopt;
    return view;
}

std::optional<ErrorView> waitForErrorView(const QString &name) {
    std::optional<ErrorView> view;
    test::waitUntil(
        [&] {
            const QString shot = saveScreenAs(name);
            // A code that can still be read means the offer is still shown, whatever red the
            // screen holds.
            if (shot.isEmpty() || !test::readQrCodes(shot).isEmpty()) return false;
            view = errorViewIn(QImage(shot));
            return view.has_value();
        },
        30s);
    return view;
}

// The phone registers under the same number, so only the device id tells the program's frame from
// the phone's.
std::optional<test::RelayJson> registrationOfLinkedDesktop(const test::RelayServer &relay, const QString &phoneDevice) {
    for (const auto &frame : relay.receivedOfType(QStringLiteral("register")))
        if (frame.value("phone", std::string()) == kPhone.toStdString() &&
            frame.value("deviceId", std::string()) != phoneDevice.toStdString())
            return frame;
    return std::nullopt;
}

TEST_F(WholeProgram, TheLinkScreenShowsTheOfferANewCodeAfterItExpiresAndThePhoneSignsTheProgramIn) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    test::RelayServer relay;
    ASSERT_TRUE(relay.listen());
    // Must be set before the program starts, as a process gets its environment at launch.
    setVariable(QStringLiteral("VELORIN_LOOPBACK_SERVER_PORT"), QString::number(relay.port()));
    auto program = startProgram();
    ASSERT_FALSE(waitForActiveWindow(0).isEmpty());

    // A fresh profile shows the code of a link session the relay holds.
    const auto first = waitForOffer(QStringLiteral("program_link_qr"));
    ASSERT_TRUE(first) << "no pairing offer on the screen";
    EXPECT_TRUE(test::waitUntil([&] { return relay.linkSessions().contains(first->sessionId); }));

    // The relay ends the session: the code gives way to the error text and the button.
    relay.expireLinkSession(first->sessionId);
    const auto expired = waitForErrorView(QStringLiteral("program_link_expired"));
    ASSERT_TRUE(expired) << "no error text with a button after the offer expired";
    const QString expiredShot = screenshotPath(QStringLiteral("program_link_expired"));
    EXPECT_TRUE(textOnScreen(expiredShot).contains(QStringLiteral("The QR code has expired. Please generate a new one.")))
        << textOnScreen(expiredShot).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(textIn(QImage(expiredShot), expired->button, QStringLiteral("program_link_expired_button")).toStdString(),
              "Generate a new code");

    // The button asks for a new code: another session, another code.
    const QPoint button = expired->button.center();
    std::optional<LinkOffer> second;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // An offer once found is kept; otherwise each try clicks again, in case the last click
            // had no effect.
            if (!second) {
                clickAt(button);
                second = waitForOffer(QStringLiteral("program_link_new_qr"), 10s);
            }
            return second.has_value();
        },
        40s))
        << "no new code after a click at " << button.x() << "," << button.y();
    EXPECT_NE(second->sessionId, first->sessionId);
    EXPECT_NE(second->text, first->text);
    EXPECT_TRUE(test::waitUntil([&] { return relay.linkSessions().contains(second->sessionId); }));

    // The phone answers the new code: the program takes its identity and
    // connects as a device of the phone's account, and the link screen is gone.
    QTemporaryDir phoneDir;
    const auto identity = CryptoUtils::generateKeyPair();
    test::SimulatedDevice phone(relay.url(), kPhone, QStringLiteral("phone-1"), identity, phoneDir.path());
    ASSERT_TRUE(phone.registerDevice());
    phone.completeDeviceLink(second->text, {std::nullopt, QStringLiteral("Jana")});
    std::optional<test::RelayJson> registration;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (registration = registrationOfLinkedDesktop(relay, phone.deviceId())).has_value(); }, 60s))
        << "the linked program never registered";
    // The key pair was made for the phone, so finding its public key here shows that the identity
    // crossed over the link.
    EXPECT_EQ(registration->value("publicKey", std::string()), identity.publicKey.toStdString());
    EXPECT_EQ(registration->value("name", std::string()), "Jana");
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QString shot = saveScreenAs(QStringLiteral("program_signed_in"));
            return !shot.isEmpty() && test::readQrCodes(shot).isEmpty() && !errorViewIn(QImage(shot));
        },
        30s))
        << "the link screen stayed after the sign-in";
    // A program that had died would also leave no code and no error text on the screen.
    EXPECT_EQ(program->state(), QProcess::Running);
    stop(*program);
}

} // namespace
} // namespace velorin::host
