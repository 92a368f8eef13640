/*
 * Tests linking a desktop by QR code, from the code on the screen to the end of the sign-in. The
 * screen makes an offer at the relay, a simulated phone completes it, and the sign-in then runs
 * its steps, which are replaced here by recorders. Most tests wait until the offer is known to the
 * relay before they act on it. The sign-in belongs to the fixture and not to the screen, so it can
 * go on after the screen is destroyed, and one test relies on this.
 */
#include "ui/auth/device_sign_in.h"
#include "ui/auth/link_device_qr_screen.h"
#include "ui/auth/link_pairing.h"
#include "ui/auth/qr_code_view.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/utils/async_event.h"
#include "support/device/simulated_device.h"
#include "support/fakes/fixed_locale.h"
#include "support/relay/relay_server.h"
#include "support/screen_qr.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/theme/typography.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using namespace std::chrono_literals;
using View = LinkPairing::View;
using State = DeviceSignIn::State;

// The sign-in steps as fakes that record their order; one step can be made to fail.
struct RecordedSteps {
    // The steps in the order they ran. Storing the session adds two entries, so the five steps of
    // a full run leave six.
    QStringList calls;
    QString failIn;
    std::function<void()> afterStoreSession;
    std::optional<DeviceLinkResult> connectedAs;
    QStringList connectedContacts;
    std::vector<EcKeyPair> imported;

    QCoro::Task<void> step(const char *step) {
        const QString name = QString::fromLatin1(step);
        // Recorded before the failure is thrown, so a failing step still appears as the last
        // entry.
        calls.append(name);
        if (name == failIn) throw CryptoException(QStringLiteral("the store refused"));
        co_return;
    }

    // The steps keep a pointer to this object, so it has to stay where it is and outlive the
    // sign-in that uses them.
    DeviceSignIn::Steps steps() {
        DeviceSignIn::Steps steps;
        steps.importIdentity = [this](EcKeyPair pair) {
            imported.push_back(pair);
            return step("importIdentity");
        };
        steps.forgetSessions = [this] { return step("forgetSessions"); };
        steps.storeSession = [this](QString name, std::optional<QString>, QString phone) {
            calls.append(QStringLiteral("storeSession ") + name + QLatin1Char(' ') + phone);
            // Runs in the middle of the chain, before this step has finished, which lets a test
            // destroy the screen while the sign-in still has steps to go.
            if (afterStoreSession) afterStoreSession();
            return step("stored");
        };
        steps.readContactIds = [this]() -> QCoro::Task<QStringList> {
            calls.append(QStringLiteral("readContactIds"));
            co_return QStringList{QStringLiteral("420600000001"), QStringLiteral("group_7")};
        };
        steps.connect = [this](DeviceLinkResult result, QStringList contacts) {
            calls.append(QStringLiteral("connect"));
            connectedAs = result;
            connectedContacts = contacts;
        };
        return steps;
    }
};

class DeviceLinkScreenTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        // The phone owns `identity`, the key pair that has to arrive at the desktop's
        // `importIdentity` step.
        phone = std::make_unique<test::SimulatedDevice>(relay.url(), QStringLiteral("420777000111"),
                                                        QStringLiteral("phone-1"), identity, tempDir());
        ASSERT_TRUE(phone->open());
    }

    // The screen as the router shows it, in a root like the program's.
    LinkDeviceQrScreen *showScreen(std::chrono::milliseconds expiry = 180s) {
        auto service = std::make_unique<DeviceLinkService>(ServerEndpoint::loopback(relay.port()),
                                                           DeviceLinkService::Timing{5s, expiry});
        // The screen belongs to `root` and dies with it, which is why the tests hold it in a
        // QPointer that then turns null.
        auto *screen = new LinkDeviceQrScreen(std::move(service), signIn, typography, locale);
        root = test::darkRootWith(screen, QSize(900, 800));
        root->show();
        return screen;
    }

    static bool waitForView(QPointer<LinkDeviceQrScreen> screen, View view) {
        // A destroyed screen ends the wait at once, and the last term turns that into false, so
        // callers do not sit out the time limit or touch a dead screen.
        return test::waitUntil([&] { return !screen || screen->pairing().view() == view; }) && screen;
    }

    static QString sessionIdOf(const QString &qr) {
        return QString::fromStdString(nlohmann::json::parse(qr.toStdString())["sessionId"].get<std::string>());
    }

    // The code shown, once the relay holds its link session.
    QString waitForOffer(QPointer<LinkDeviceQrScreen> screen) {
        if (!waitForView(screen, View::qrCode)) return QString();
        const QString qr = *screen->pairing().qrData();
        // The code can be on the screen before the relay has the session, and a phone that
        // answered then would find nothing. If the session never turns up, the result is an empty
        // string.
        return test::waitUntil([&] { return relay.linkSessions().contains(sessionIdOf(qr)); }) ? qr : QString();
    }

    static QString errorText(LinkDeviceQrScreen &screen) {
        return screen.findChild<QLabel *>(QStringLiteral("linkError"))->text();
    }

    static QPushButton *newCodeButton(LinkDeviceQrScreen &screen) {
        return screen.findChild<QPushButton *>(QStringLiteral("newCodeButton"));
    }

    test::RelayServer relay;
    EcKeyPair identity = CryptoUtils::generateKeyPair();
    std::unique_ptr<test::SimulatedDevice> phone;
    RecordedSteps recorded;
    // Has to follow `recorded`, since its initialiser calls it and the steps point back into it.
    DeviceSignIn signIn{recorded.steps()};
    StateValue<double> fontScale{1.0};
    Typography typography{fontScale};
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    // Declared last and so destroyed first, while the sign-in, the typography and the locale that
    // the screen was given still exist.
    std::unique_ptr<QWidget> root;
};

TEST_F(DeviceLinkScreenTest, TheDrawnCodeReadsBackAsThePairingOffer) {
    QPointer screen = showScreen();
    ASSERT_FALSE(waitForOffer(screen).isEmpty());
    const QString shot = test::saveScreenshot(root.get(), QStringLiteral("link_device_qr_screen"));
    ASSERT_FALSE(shot.isEmpty());

    // The code is read from the picture of the whole screen, so this fails too if it is drawn in a
    // way that cannot be scanned.
    const auto codes = test::readQrCodes(shot);
    ASSERT_EQ(codes.size(), 1);
    const QString read = codes.first();
    EXPECT_EQ(read, *screen->pairing().qrData());

    // With exceptions turned off, text that is not JSON gives a value that is no object, and the
    // next line reports it as an ordinary failure.
    const auto payload = nlohmann::ordered_json::parse(read.toStdString(), nullptr, false);
    ASSERT_TRUE(payload.is_object());
    // Exactly these two fields: anything further in the offer would fail the test.
    EXPECT_EQ(payload.size(), 2u);
    EXPECT_TRUE(payload["sessionId"].is_string());
    EXPECT_TRUE(payload["ephemeralPublicKey"].is_string());
}

TEST_F(DeviceLinkScreenTest, AnExpiredOfferTurnsIntoTheErrorViewAndANewCodeIsADifferentOne) {
    QPointer screen = showScreen();
    const QString first = waitForOffer(screen);
    ASSERT_FALSE(first.isEmpty());
    // The relay ends the session here, long before the screen's own 180 s are over.
    relay.expireLinkSession(sessionIdOf(first));
    ASSERT_TRUE(waitForView(screen, View::error));
    EXPECT_EQ(errorText(*screen), QStringLiteral("The QR code has expired. Please generate a new one."));
    // Both the offer and the drawn code are gone, so an expired code cannot be scanned from the
    // error view.
    EXPECT_FALSE(screen->pairing().qrData());
    EXPECT_TRUE(screen->qrCodeView()->text().isEmpty());
    test::saveScreenshot(root.get(), QStringLiteral("link_device_qr_expired"));

    newCodeButton(*screen)->click();
    // The view changes within the click itself, before a new offer has been made.
    EXPECT_EQ(screen->pairing().view(), View::waiting);
    ASSERT_TRUE(waitForView(screen, View::qrCode));
    EXPECT_NE(*screen->pairing().qrData(), first);
    EXPECT_EQ(screen->qrCodeView()->text(), *screen->pairing().qrData());
}

TEST_F(DeviceLinkScreenTest, TheOfferAlsoRunsOutByItsOwnTimer) {
    // The relay is not told to expire anything here, so the error must come from the 50 ms limit.
    // The test waits for the error view alone, because the code may come and go too quickly to be
    // seen.
    QPointer screen = showScreen(50ms);
    ASSERT_TRUE(waitForView(screen, View::error));
    EXPECT_EQ(errorText(*screen), QStringLiteral("The QR code has expired. Please generate a new one."));
}

TEST_F(DeviceLinkScreenTest, AnUnreachableLinkServerShowsWhyPairingDidNotStart) {
    // Has to come before the screen is built, because showing it already starts the pairing.
    relay.setRefuseConnections(true);
    QPointer screen = showScreen();
    ASSERT_TRUE(waitForView(screen, View::error));
    // The text goes on with the cause, which is not compared.
    EXPECT_TRUE(errorText(*screen).startsWith(QStringLiteral("Pairing could not be started: ")));
    EXPECT_TRUE(newCodeButton(*screen)->isVisible());
}

TEST_F(DeviceLinkScreenTest, TheSignInRunsInOrderToTheEndAfterTheRouterDestroyedTheScreen) {
    QPointer screen = showScreen();
    const QString qr = waitForOffer(screen);
    ASSERT_FALSE(qr.isEmpty());
    // Storing the session makes the router replace the link screen.
    recorded.afterStoreSession = [this] { root.reset(); };

    phone->completeDeviceLink(qr, {std::nullopt, QStringLiteral("Jana")});
    ASSERT_TRUE(test::waitUntil([&] { return signIn.state() == State::signedIn; }));
    // The null pointer proves that the screen was really destroyed during the run, and that the
    // steps after "stored" ran without it.
    EXPECT_FALSE(screen);
    EXPECT_EQ(recorded.calls, QStringList({QStringLiteral("importIdentity"), QStringLiteral("forgetSessions"),
                                           QStringLiteral("storeSession Jana ") + phone->phone(),
                                           QStringLiteral("stored"), QStringLiteral("readContactIds"),
                                           QStringLiteral("connect")}));
    ASSERT_EQ(recorded.imported.size(), 1u);
    // The desktop imported the phone's own private key and not one made for the link.
    EXPECT_EQ(recorded.imported[0].privateKey, identity.privateKey);
    ASSERT_TRUE(recorded.connectedAs);
    EXPECT_EQ(recorded.connectedAs->name, QStringLiteral("Jana"));
    EXPECT_EQ(recorded.connectedContacts, QStringList({QStringLiteral("420600000001"), QStringLiteral("group_7")}));
}

TEST_F(DeviceLinkScreenTest, AFailedStepShowsTheErrorViewAndTheWholeChainRunsAgainWithTheNextCode) {
    recorded.failIn = QStringLiteral("forgetSessions");
    QPointer screen = showScreen();
    const QString qr = waitForOffer(screen);
    ASSERT_FALSE(qr.isEmpty());
    phone->completeDeviceLink(qr, {std::nullopt, QStringLiteral("Jana")});
    ASSERT_TRUE(waitForView(screen, View::error));
    EXPECT_EQ(signIn.state(), State::failed);
    EXPECT_EQ(errorText(*screen), QStringLiteral("Signing in failed: the store refused"));
    EXPECT_TRUE(newCodeButton(*screen)->isVisible());
    // The failed step is listed and nothing after it is, so no session was stored and nothing was
    // connected.
    EXPECT_EQ(recorded.calls, QStringList({QStringLiteral("importIdentity"), QStringLiteral("forgetSessions")}));
    test::saveScreenshot(root.get(), QStringLiteral("link_device_sign_in_failed"));

    // Lets the step succeed and empties the list, so the checks below see the second run alone.
    recorded.failIn.clear();
    recorded.calls.clear();
    newCodeButton(*screen)->click();
    // The click also takes the sign-in out of its failed state, at once.
    EXPECT_EQ(signIn.state(), State::idle);
    const QString second = waitForOffer(screen);
    ASSERT_FALSE(second.isEmpty());
    phone->completeDeviceLink(second, {std::nullopt, QStringLiteral("Jana")});
    ASSERT_TRUE(test::waitUntil([&] { return signIn.state() == State::signedIn; }));
    // Six entries mean that the chain began again with the import and did not resume at the step
    // that failed.
    EXPECT_EQ(recorded.calls.size(), 6);
    EXPECT_EQ(recorded.calls.last(), QStringLiteral("connect"));
}

TEST(DeviceSignIn, ASecondCompletionWhileSigningInIsIgnoredAndUnreadableContactsStillConnect) {
    RecordedSteps recorded;
    auto steps = recorded.steps();
    AsyncEvent release;
    // Holds the sign-in in its second step until `release` is set, so that the second `start`
    // certainly falls into a running one.
    steps.forgetSessions = [&]() -> QCoro::Task<void> {
        recorded.calls.append(QStringLiteral("forgetSessions"));
        co_await release.wait();
    };
    steps.readContactIds = []() -> QCoro::Task<QStringList> {
        throw CryptoException(QStringLiteral("database closed"));
        // Never reached, but its `co_return` makes the lambda a coroutine. The exception is
        // therefore kept in the task and thrown where the task is awaited, not where the lambda is
        // called.
        co_return QStringList();
    };
    DeviceSignIn signIn(steps);
    const DeviceLinkResult result{QStringLiteral("420777000111"), QStringLiteral("Jana"), std::nullopt,
                                  CryptoUtils::generateKeyPair()};
    signIn.start(result);
    // Ignored because the first run is still going: one import and one "connect" are all that is
    // recorded at the end.
    signIn.start(result);
    EXPECT_EQ(signIn.state(), State::signingIn);
    release.set();
    ASSERT_TRUE(test::processEventsUntil([&] { return signIn.state() == State::signedIn; }));
    EXPECT_EQ(recorded.imported.size(), 1u);
    EXPECT_EQ(recorded.calls.count(QStringLiteral("connect")), 1);
    // The contacts could not be read, so the connection is made with an empty list and the sign-in
    // still succeeds.
    EXPECT_TRUE(recorded.connectedContacts.isEmpty());
}

} // namespace
} // namespace velorin
