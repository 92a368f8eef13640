/*
 * Starts the whole program against a relay server owned by the fixture and checks which page the
 * user ends up on: the link screen, the lock or the shell. A test first prepares preferences, key
 * storage and fakes, then calls start(), which hands those same objects to App, so later checks
 * can read what the program stored. Start-up, sign-in and sign-out go on after the calls that
 * trigger them, so results that may come later are polled for with waitUntil, while checks made
 * right after an action require the change to be immediate. Two parameterised suites run one body
 * over several lock settings and stored AI jobs.
 */
#include "app.h"
#include "signed_in_app.h"

#include "composition/providers/ui_providers.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/utils/paths.h"
#include "core/utils/preferences.h"
#include "data/repository/default_contact_repository.h"
#include "infra/desktop/notification_helper.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "support/cached_files.h"
#include "support/device/simulated_device.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/log_capture.h"
#include "support/relay/relay_server.h"
#include "support/relay/relay_update_host.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/ai/ai_page.h"
#include "ui/auth/device_sign_in.h"
#include "ui/auth/link_device_qr_screen.h"
#include "ui/auth/link_pairing.h"
#include "ui/auth/lock_gate.h"
#include "ui/auth/lock_gate_view.h"
#include "ui/auth/lock_screen.h"
#include "ui/auth/update_dialog.h"
#include "ui/chat/chat_screen.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "velorin_app.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QWidget>
#include <QToolButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

// The program's own start over the local relay, with fakes only for the
// facilities of the operating system.
class AppStartTest : public test::TempDirTest {
protected:
    // The relay listens before a test body runs, because start() asks it for its port. The
    // preferences file lies in the temporary directory, so TempDirTest::SetUp has to come first.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("shared_preferences.json")));
    }

    // Destroys the program while the relay, the fakes and the view are still there, then delivers
    // the events its destruction posted. Without the second step they would stay queued for
    // whatever runs the event loop next.
    void TearDown() override {
        app.reset();
        QCoreApplication::sendPostedEvents();
    }

    // A device that was linked before: its identity in the key store, the
    // user's phone and name in the preferences.
    void storeLinkedUser() {
        // Writes through the same key storage and preferences that start() passes to App, so the
        // program finds the user as if left by an earlier run. This has to happen before start(),
        // as the program looks for a signed-in user while it starts.
        auto resolver = std::make_shared<WebSocketPublicKeyResolver>(secureStorage);
        EncryptionKeyManager keys(resolver, secureStorage, preferences);
        test::waitFor(keys.importKeyPair(CryptoUtils::generateKeyPair()));
        preferences->setString(QStringLiteral("phone"), QStringLiteral("420111222333"));
        preferences->setString(QStringLiteral("name"), QStringLiteral("Desk"));
    }

    // Builds App over `view` from whatever the test has put into the fixture's fields by then. The
    // shared pointers are copied into the setup, so replacing `preferences` or a member of
    // `desktop` later would not reach the program, while changing the object behind the pointer
    // does.
    void start() {
        App::Setup setup;
        setup.preferences = preferences;
        setup.platform.secureStorage = secureStorage;
        setup.platform.localNotifications = notifications;
        setup.platform.paths = Paths(tempPath(QStringLiteral("support")), tempPath(QStringLiteral("tmp")),
                                     tempPath(QStringLiteral("cache")));
        setup.platform.endpoint = ServerEndpoint::loopback(relay.port());
        setup.platform.userVerification = userVerification;
        setup.platform.fileOpener = std::make_shared<test::FakeFileOpener>();
        setup.platform.desktopNotifier = desktop.notifier;
        setup.platform.tray = desktop.tray;
        setup.platform.windowControl = desktop.window;
        // At 800 pixels the shell has room for a chat beside its list; the test of the narrow
        // layout resizes the view to 700 afterwards.
        view.resize(800, 600);
        app = std::make_unique<App>(&view, std::move(setup));
        view.show();
    }

    // The page the root router shows, when it is a `Page` and visible.
    template <typename Page>
    Page *shown(const QString &objectName) const {
        // Searches all descendants of the root by type and object name. isVisible() is false while
        // any ancestor is hidden, so a page that exists inside a hidden parent does not count as
        // shown.
        auto *page = app->root()->findChild<Page *>(objectName);
        return page && page->isVisible() ? page : nullptr;
    }

    ResponsiveMainShell *shownShell() const { return shown<ResponsiveMainShell>(QStringLiteral("responsiveMainShell")); }
    LockScreen *shownLockScreen() const { return shown<LockScreen>(QStringLiteral("lockScreen")); }
    LinkDeviceQrScreen *shownLinkScreen() const { return shown<LinkDeviceQrScreen>(QStringLiteral("linkDeviceQrScreen")); }

    // A linked user behind the app lock on a computer that cannot verify
    // anyone: the lock screen offers its way out.
    void startAtALockThatCannotVerify() {
        // Both answers of the fake are switched off before start(), so the first attempt at the
        // lock already meets a computer without verification. The wait ends when the sign-out
        // button is visible, not merely when the lock screen is. A fatal assertion leaves only
        // this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        storeLinkedUser();
        preferences->setBool(QStringLiteral("biometric_enabled"), true);
        userVerification->deviceSupported = false;
        userVerification->biometrics = false;
        start();
        ASSERT_TRUE(test::waitUntil([&] {
            auto *lock = shownLockScreen();
            return lock && lock->findChild<QPushButton *>(QStringLiteral("signOutButton"))->isVisible();
        }));
    }

    // The QR payload once the relay knows its link session.
    QString waitForQrPayload() {
        // The screen may have no code yet, or one whose session has not reached the relay, so each
        // poll reads the code afresh and looks its session up. A phone given the code earlier
        // could name a session the relay does not know. When the wait runs out the result is
        // empty, which callers check with isEmpty().
        QString payload;
        const bool offered = test::waitUntil([&] {
            auto *screen = shownLinkScreen();
            if (!screen || !screen->pairing().qrData()) return false;
            payload = *screen->pairing().qrData();
            const auto sessionId = QString::fromStdString(
                nlohmann::json::parse(payload.toStdString()).at("sessionId").get<std::string>());
            return relay.linkSessions().contains(sessionId);
        });
        return offered ? payload : QString();
    }

    // Constructed before the members below, so it is already capturing when App is created and
    // writes its first start-up lines.
    test::LogCapture log;
    test::RelayServer relay;
    std::shared_ptr<test::FakeSecureStorage> secureStorage = std::make_shared<test::FakeSecureStorage>();
    std::shared_ptr<test::FakeLocalNotifications> notifications = std::make_shared<test::FakeLocalNotifications>();
    std::shared_ptr<test::FakeUserVerification> userVerification = std::make_shared<test::FakeUserVerification>();
    // Null until SetUp. A test may put another object here before start(), as the one with the
    // unreadable file does.
    std::shared_ptr<Preferences> preferences;
    // The desktop's facilities, for the tests that start with them.
    struct {
        // These stay null in tests that leave them alone, which starts App without a notifier,
        // tray or window control.
        std::shared_ptr<test::FakeDesktopNotifier> notifier;
        std::shared_ptr<test::FakeTray> tray;
        std::shared_ptr<test::FakeWindowControl> window;
    } desktop;
    QWidget view;
    // Built over `view` and destroyed before it: members go in reverse order of declaration, and
    // TearDown resets this one earlier still.
    std::unique_ptr<App> app;
};

TEST_F(AppStartTest, ALinkedUserIsConnectedAndRegisteredAtStart) {
    storeLinkedUser();
    start();
    // The relay receiving the frame and the manager reporting an open socket are events on two
    // different sides, so each is waited for separately.
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register")));
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("register")).front()["phone"], "420111222333");
    ASSERT_TRUE(test::waitUntil([&] { return app->providers().webSocketManager()->isOpen(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin startup] Bootstrap completed")));
}

TEST_F(AppStartTest, NobodySignedInMeansNoConnection) {
    start();
    // The missing auto-connect line means something only after the bootstrap has finished; checked
    // earlier, it would also be missing in a start that was just about to connect.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("[Velorin startup] Bootstrap completed")); }));
    EXPECT_FALSE(log.contains(QStringLiteral("[bootstrap] Performing auto-connect")));
    // The link screen opens a link connection of its own; nothing registers.
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("register")).empty());
}

TEST_F(AppStartTest, ATappedNotificationOpensItsStoredChatOnTheRootNavigatorInANarrowWindow) {
    storeLinkedUser();
    start();
    view.resize(700, 600);
    // The taps are sent only after the notifications have been initialised and the shell is
    // visible, so the program is listening and has a page to open the chat above.
    ASSERT_TRUE(test::waitUntil([&] { return notifications->initializeCount == 1 && shownShell(); }));
    Contact eva;
    eva.phone = QStringLiteral("420999888777");
    eva.name = QStringLiteral("Eva");
    test::waitFor(app->providers().contactRepository()->upsertContact(eva));
    Navigator *navigator = app->root()->navigator();

    // No contact is stored for 420555, so the first tap must open nothing and the second must
    // still be served. The single click on Back at the end proves it: a chat for 420555 lying
    // beneath Eva's would then be on top.
    notifications->tap(QStringLiteral(R"({"roomId":"420555"})"));
    notifications->tap(QStringLiteral(R"({"roomId":"420999888777"})"));
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<ChatScreen *>(navigator->top()) != nullptr; }));
    EXPECT_EQ(qobject_cast<ChatScreen *>(navigator->top())->contact().phone, eva.phone);
    // The fake records its calls as text. Opening a chat also withdraws its notification, whose
    // number is derived from the chat's phone.
    EXPECT_TRUE(notifications->calls.contains(QStringLiteral("cancel %1").arg(NotificationHelper::roomHash(eva.phone))));

    auto *back = navigator->top()->findChild<QToolButton *>(QStringLiteral("chatBack"));
    ASSERT_NE(back, nullptr);
    back->click();
    EXPECT_EQ(qobject_cast<ChatScreen *>(navigator->top()), nullptr);
}

TEST_F(AppStartTest, TheDesktopNotificationsAreSetUpWithTheProgramsNameOnceTheTrayIsThere) {
    // The tray and the window control are supplied along with the notifier, so the case is a full
    // desktop and not a notifier on its own.
    desktop.notifier = std::make_shared<test::FakeDesktopNotifier>();
    desktop.tray = std::make_shared<test::FakeTray>();
    desktop.window = std::make_shared<test::FakeWindowControl>();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return desktop.notifier->initialized; }))
        << "a new message could not be shown as a notification";
    EXPECT_EQ(desktop.notifier->appName, QStringLiteral("Velorin"));
}

TEST_F(AppStartTest, NotificationsThatCannotBeSetUpAreLoggedInWordsTrueOnEverySystem) {
    desktop.notifier = std::make_shared<test::FakeDesktopNotifier>();
    // The fake refuses its initialisation. The start has to log the exact line below, and no
    // captured line may name one particular system.
    desktop.notifier->failInitialize = true;
    desktop.tray = std::make_shared<test::FakeTray>();
    desktop.window = std::make_shared<test::FakeWindowControl>();
    start();
    const QString line =
        QStringLiteral("[Velorin startup] Desktop integration failed: the desktop notifications could not be set up");
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(line); })) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Windows")));
}

TEST_F(AppStartTest, UnreadableSettingsAreKeptAsideAndTheUserIsToldOnce) {
    const QString file = tempPath(QStringLiteral("broken.json"));
    {
        // The text ends after a comma with no closing brace, so it is not valid JSON. The inner
        // scope closes the file, which flushes it, before Preferences opens the same path.
        QFile broken(file);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("{\"font_scale\": 1.4,");
    }
    preferences = std::make_shared<Preferences>(file);
    start();
    // The bad file is kept as broken.json.corrupt. The 1.4 in it is not salvaged: the font scale
    // is 0.9, the value in use when nothing readable is stored.
    EXPECT_TRUE(QFile::exists(file + QStringLiteral(".corrupt")));
    EXPECT_DOUBLE_EQ(app->providers().uiSettings()->fontScale().get(), 0.9);
    int notices = 0;
    // Counts snackbars only, so an overlay of another kind would not disturb the result, while a
    // second notice for the same file would fail it.
    for (Overlay *overlay : app->root()->overlays()->overlays())
        if (overlay->kind() == Overlay::Kind::snackbar) ++notices;
    EXPECT_EQ(notices, 1);
}

// The counterpart of the unreadable file: a stored 1.4 is used as it is, so the 0.9 in the other
// test comes from the file being broken. No overlay of any kind may be open.
TEST_F(AppStartTest, ReadableSettingsStartWithoutANotice) {
    preferences->setDouble(QStringLiteral("font_scale"), 1.4);
    start();
    EXPECT_DOUBLE_EQ(app->providers().uiSettings()->fontScale().get(), 1.4);
    EXPECT_TRUE(app->root()->overlays()->overlays().isEmpty());
}

TEST_F(AppStartTest, AFreshProfileShowsTheLinkScreenAndTheLinkLeadsToTheShell) {
    start();
    // Waiting for the payload also waits for its session at the relay, so the phone can answer it
    // at once. Until it does, the shell must not be visible.
    const QString qr = waitForQrPayload();
    ASSERT_FALSE(qr.isEmpty());
    EXPECT_EQ(shownShell(), nullptr);

    const EcKeyPair identity = CryptoUtils::generateKeyPair();
    // The phone is a client of its own on the same relay, and its files go to a separate folder of
    // the temporary directory.
    test::SimulatedDevice phone(relay.url(), QStringLiteral("420777000111"), QStringLiteral("phone-1"), identity,
                                tempPath(QStringLiteral("phone")));
    ASSERT_TRUE(phone.open());
    phone.completeDeviceLink(qr, {std::nullopt, QStringLiteral("Jana")});

    ASSERT_TRUE(test::waitUntil([&] { return shownShell() != nullptr; }));
    // The shell can be visible before the link screen is destroyed, so its disappearance is waited
    // for. The search goes by type and ignores visibility: a hidden leftover would fail too.
    EXPECT_TRUE(test::waitUntil([&] { return app->root()->findChild<LinkDeviceQrScreen *>() == nullptr; }));
    // The chain goes on to its end after the router destroyed the link screen.
    EXPECT_TRUE(test::waitUntil([&] { return app->deviceSignIn().state() == DeviceSignIn::State::signedIn; }));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register")));
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("register")).back()["phone"], "420777000111");
    EXPECT_EQ(preferences->getString(QStringLiteral("name")), QStringLiteral("Jana"));
    // A new key manager over the same storage reads what was really saved, not what the running
    // program holds in memory. The public key must be the phone's: linking shares the account's
    // identity and does not make a second one.
    auto resolver = std::make_shared<WebSocketPublicKeyResolver>(secureStorage);
    EncryptionKeyManager keys(resolver, secureStorage, preferences);
    EXPECT_EQ(test::waitFor(keys.getMyPublicKey()), identity.publicKey);
}

// The host names the program's version and build in one text; with exactly
// that published, the start compares the build with the program's own and
// goes on to the link screen without offering anything.
TEST_F(AppStartTest, ThePublishedVersionEqualToTheProgramsOwnOffersNoUpdate) {
    const QString own = QStringLiteral("1.4.2+142");
    const QString hostsVersion = QCoreApplication::applicationVersion();
    // The application version is global to the process, so the guard puts the former one back on
    // every way out of the test, including a failed assertion that returns early.
    QCoreApplication::setApplicationVersion(own);
    const auto restore = qScopeGuard([hostsVersion] { QCoreApplication::setApplicationVersion(hostsVersion); });
    // The answers are set before start() because the check runs while the program starts. An
    // installer is published too, so a missing dialog comes from the equal builds and not from
    // having nothing to install.
    relay.answerRestWith(test::RelayUpdateHost::kVersionPath, own.toUtf8());
    relay.answerRestWith(test::RelayUpdateHost::kInstallerPath, QByteArray("an installer"));
    start();
    EXPECT_FALSE(waitForQrPayload().isEmpty()) << "the start did not reach the link screen";
    EXPECT_EQ(log.count(QStringLiteral("[Velorin update] version.txt = \"1.4.2+142\"")), 1);
    // The build is the number after the plus sign: 1.4.2+142 gives 142 on both sides. Each line
    // must appear exactly once, which shows that the check ran and was not repeated.
    EXPECT_EQ(log.count(QStringLiteral("[Velorin update] Comparing builds: 142 vs 142")), 1)
        << log.lines().filter(QStringLiteral("[Velorin update]")).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(app->root()->findChild<UpdateDialog *>(), nullptr);
}

// What a stored signed-in user sees once the loading screen is done, by the
// app lock and what this computer can verify.
struct LockCase {
    const char *name;
    // Empty leaves the setting unwritten, which is a different case from a stored false.
    std::optional<bool> lockEnabled;
    // Sets both answers of the fake at once, device support and biometrics.
    bool systemCanVerify;
    bool userVerified;
    // When true, the test ends at the shell and `wayOutShown` is not looked at.
    bool shellShown;
    // Signing out is offered once an attempt failed.
    bool wayOutShown;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const LockCase &c, std::ostream *os) {
    *os << c.name;
}

class AppStartLockTest : public AppStartTest, public testing::WithParamInterface<LockCase> {};

// Where the user verifies, the lock may be seen briefly before the shell, so either page ends the
// first wait and the shell is then waited for on its own. A case that should stay locked goes on
// to check the lock screen's way out.
TEST_P(AppStartLockTest, TheSignedInUserMeetsTheLockAsSet) {
    const LockCase &c = GetParam();
    storeLinkedUser();
    if (c.lockEnabled) preferences->setBool(QStringLiteral("biometric_enabled"), *c.lockEnabled);
    userVerification->deviceSupported = c.systemCanVerify;
    userVerification->biometrics = c.systemCanVerify;
    userVerification->userVerified = c.userVerified;
    start();
    ASSERT_TRUE(test::waitUntil([&] { return shownShell() || shownLockScreen(); }));
    if (c.shellShown) {
        ASSERT_TRUE(test::waitUntil([&] { return shownShell() != nullptr; }));
        EXPECT_TRUE(test::waitUntil([&] { return app->root()->findChild<LockScreen *>() == nullptr; }));
        return;
    }
    LockScreen *lock = shownLockScreen();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(shownShell(), nullptr);
    // The way out appears only after an attempt has failed, later than the lock screen itself, so
    // its label is polled. The button is then read without a wait: the two must appear together.
    ASSERT_TRUE(test::waitUntil([&] {
        return lock->findChild<QLabel *>(QStringLiteral("wayOut"))->isVisible() == c.wayOutShown;
    }));
    EXPECT_EQ(lock->findChild<QPushButton *>(QStringLiteral("signOutButton"))->isVisible(), c.wayOutShown);
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores. As an example, LockOnWithNoWayToVerify stores true, switches off device
// support and biometrics, and expects no shell and a visible way out.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppStartLockTest,
    testing::Values(LockCase{"LockNeverSet", std::nullopt, true, true, true, false},
                    LockCase{"LockOff", false, true, true, true, false},
                    LockCase{"LockOnAndTheUserVerifies", true, true, true, true, false},
                    LockCase{"LockOnAndTheUserIsNotVerified", true, true, false, false, true},
                    LockCase{"LockOnWithNoWayToVerify", true, false, false, false, true}),
    [](const testing::TestParamInfo<LockCase> &info) { return std::string(info.param.name); });

TEST_F(AppStartTest, HidingTheWindowWithTheLockOnCoversTheShell) {
    storeLinkedUser();
    preferences->setBool(QStringLiteral("biometric_enabled"), true);
    start();
    // The user is let through first, as the fake is left at its defaults, so the lock has to come
    // back from an unlocked state.
    ASSERT_TRUE(test::waitUntil([&] { return shownShell() != nullptr; }));
    auto *gate = app->root()->findChild<LockGateView *>();
    ASSERT_NE(gate, nullptr);
    // Hiding the real widget is what brings the lock back. The cover is expected as soon as hide()
    // returns, so the shell is already covered when the window is shown again.
    view.hide();
    EXPECT_EQ(gate->current()->objectName(), QStringLiteral("lockCover"));
}

// A page pushed above the shell (a chat in a narrow window, a viewer) and
// the overlays stay open behind the lock, out of view: at the start, and at
// every lock after an unlock.
TEST_F(AppStartTest, NothingAboveTheShellShowsThroughTheLock) {
    storeLinkedUser();
    preferences->setBool(QStringLiteral("biometric_enabled"), true);
    // A failed verification keeps the program at the lock, so the page and the dialog are added
    // while it is locked. They must be accepted but stay invisible.
    userVerification->userVerified = false;
    start();
    ASSERT_TRUE(test::waitUntil([&] { return shownLockScreen() != nullptr; }));
    auto *chat = new QLabel(QStringLiteral("Eva: see you at nine"));
    app->root()->navigator()->push(chat);
    Overlay *dialog = app->root()->overlays()->showDialog(new QLabel(QStringLiteral("Eva, +420 999 888 777")));
    EXPECT_NE(shownLockScreen(), nullptr);
    EXPECT_FALSE(chat->isVisible());
    EXPECT_FALSE(dialog->isVisible());

    auto *gate = app->root()->findChild<LockGateView *>();
    ASSERT_NE(gate, nullptr);
    // Drives the gate directly, without another verification. Both widgets must come back by
    // themselves, which shows that they were hidden and not removed.
    gate->gate().unlocked();
    EXPECT_TRUE(chat->isVisible());
    EXPECT_TRUE(dialog->isVisible());

    // The gate is told that the window is out of sight while the view itself stays shown. The
    // widgets below are therefore hidden by the gate and not by a hidden window, which would make
    // isVisible() false as well.
    gate->gate().presenceChanged(WindowPresence::outOfSight);
    ASSERT_EQ(gate->current()->objectName(), QStringLiteral("lockCover"));
    EXPECT_TRUE(gate->isVisible());
    EXPECT_FALSE(chat->isVisible());
    EXPECT_FALSE(dialog->isVisible());
    // Locking leaves the page stack as it was: the chat is still the top page, merely not visible.
    EXPECT_EQ(app->root()->navigator()->top(), chat);
}

TEST_F(AppStartTest, TheChatALaunchingNotificationNamesOpensInTheShellsPaneOnce) {
    storeLinkedUser();
    start();
    auto settings = app->providers().uiSettings();
    // Takes the place of a launch payload: the room id is put straight into the setting that a
    // launching notification fills.
    settings->pendingDeepLinkRoomId().set(QStringLiteral("420999888777"));
    Contact eva;
    eva.phone = QStringLiteral("420999888777");
    eva.name = QStringLiteral("Eva");
    test::waitFor(app->providers().contactRepository()->upsertContact(eva));
    // The window is wide: the chat opens beside the list.
    ASSERT_TRUE(test::waitUntil([&] { return settings->selectedChatContact().get().has_value(); }));
    EXPECT_EQ(settings->selectedChatContact().get()->phone, eva.phone);
    auto *chat = app->root()->findChild<ChatScreen *>();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->contact().phone, eva.phone);
    // Emptied once used, so the same chat does not open again later.
    EXPECT_EQ(settings->pendingDeepLinkRoomId().get(), std::nullopt);
    EXPECT_TRUE(notifications->calls.contains(QStringLiteral("cancel %1").arg(NotificationHelper::roomHash(eva.phone))));
    // Depth 1 means that the root navigator still has only its first page, so the chat sits in the
    // shell's pane and was not pushed above it.
    EXPECT_EQ(app->root()->navigator()->depth(), 1);
}

TEST_F(AppStartTest, ALaunchingChatNoLongerStoredOpensNothingAndIsDropped) {
    storeLinkedUser();
    start();
    auto settings = app->providers().uiSettings();
    // No contact with this number is stored, so the id has to be dropped without opening a chat.
    // Left in place, it would still be pending if such a contact were stored later.
    settings->pendingDeepLinkRoomId().set(QStringLiteral("420555"));
    ASSERT_TRUE(test::waitUntil([&] { return !settings->pendingDeepLinkRoomId().get() && shownShell(); }));
    // One more lookup is awaited before the depth is read, which gives a chat opened late the
    // chance to show up.
    test::waitFor(app->providers().contactRepository()->getContact(QStringLiteral("420555")));
    EXPECT_EQ(app->root()->navigator()->depth(), 1);
}

class AppStartAiJobTest : public AppStartTest, public testing::WithParamInterface<QString> {};

// The stored job id; the empty text opens the AI page without a job.
TEST_P(AppStartAiJobTest, ALaunchingAiJobOpensTheAiPageWithItsJobOrNone) {
    // The setting has three states: no value means that nothing is pending, an empty text asks for
    // the page alone, and any other text names the job. So job-7 must reach the page as job-7, and
    // afterwards the setting must be back to no value.
    const QString stored = GetParam();
    storeLinkedUser();
    start();
    auto settings = app->providers().uiSettings();
    settings->pendingAiJobId().set(stored);
    Navigator *navigator = app->root()->navigator();
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<AiPage *>(navigator->top()) != nullptr; }));
    const auto expected = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
    EXPECT_EQ(qobject_cast<AiPage *>(navigator->top())->jobId(), expected);
    EXPECT_EQ(settings->pendingAiJobId().get(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(JobIds, AppStartAiJobTest, testing::Values(QStringLiteral("job-7"), QString()));

TEST_F(AppStartTest, SigningOutAtALockThatCannotVerifyReturnsToTheLinkScreen) {
    ASSERT_NO_FATAL_FAILURE(startAtALockThatCannotVerify());
    shownLockScreen()->findChild<QPushButton *>(QStringLiteral("signOutButton"))->click();
    // The confirm button exists while it is still hidden, so it can be looked up before it
    // appears; the wait makes sure that the first click really revealed it.
    auto *confirm = shownLockScreen()->findChild<QPushButton *>(QStringLiteral("confirmSignOutButton"));
    ASSERT_TRUE(test::waitUntil([&] { return confirm->isVisible(); }));
    confirm->click();
    ASSERT_TRUE(test::waitUntil([&] { return shownLinkScreen() != nullptr; }));
    EXPECT_EQ(shownShell(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return app->root()->findChild<LockScreen *>() == nullptr; }));
    EXPECT_FALSE(waitForQrPayload().isEmpty());
    EXPECT_FALSE(shownLinkScreen()->findChild<QLabel *>(QStringLiteral("signOutNotice"))->isVisible())
        << "the user asked for this one";
    // The setting is polled because it may change after the link screen is up. The stored
    // preference is read only after that, as it is what a later start goes by.
    EXPECT_TRUE(test::waitUntil([&] { return !app->providers().uiSettings()->biometricEnabled().get(); }))
        << "the lock stays for the next link";
    EXPECT_EQ(preferences->getBool(QStringLiteral("biometric_enabled")), false);
}

// The way out of a lock that cannot be opened must not stop at a cached file
// that cannot be deleted (one of another user, a folder in its place): the
// account, keys and contacts go, the lock goes off, and the link screen
// names the file.
TEST_F(AppStartTest, SigningOutAtTheLockGoesToItsEndPastACachedFileThatCannotBeDeletedAndNamesIt) {
    ASSERT_NO_FATAL_FAILURE(startAtALockThatCannotVerify());
    Contact eva;
    eva.phone = QStringLiteral("420999888777");
    eva.name = QStringLiteral("Eva");
    test::waitFor(app->providers().contactRepository()->upsertContact(eva));
    // The file goes through the program's own media cache, so the sign-out comes across it when it
    // clears the cache and fails to delete it.
    const QString stuck =
        test::cacheNewFile(*app->providers().mediaCache(), QStringLiteral("m-1::0"), tempPath(QStringLiteral("sources")));
    ASSERT_TRUE(test::makeUndeletable(stuck));

    // click() works on a hidden button as long as it is enabled, so no wait is needed between the
    // two.
    shownLockScreen()->findChild<QPushButton *>(QStringLiteral("signOutButton"))->click();
    shownLockScreen()->findChild<QPushButton *>(QStringLiteral("confirmSignOutButton"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return shownLinkScreen() != nullptr; })) << "the sign-out stopped halfway";
    EXPECT_EQ(test::signOutNotice(*shownLinkScreen()).toStdString(),
              (test::kSignedOutWithFilesLeft + stuck).toStdString());
    EXPECT_TRUE(test::waitUntil([&] { return !app->providers().uiSettings()->biometricEnabled().get(); }))
        << "the lock stays for the next link";
    // The phone, the private key and the contact lie in three different stores. A sign-out that
    // gave up at the stuck file would leave something behind in whichever it had not reached.
    EXPECT_FALSE(preferences->contains(QStringLiteral("phone")));
    EXPECT_FALSE(secureStorage->entries.contains(QStringLiteral("ec_private_key_base64")));
    EXPECT_FALSE(test::waitFor(app->providers().contactRepository()->getContact(eva.phone)));
}

TEST_F(AppStartTest, TheServersSignOutLeadsToTheLinkScreenThatSaysWhy) {
    storeLinkedUser();
    start();
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register")));
    // The connection and the shell are both awaited before the frame is sent, so it meets a user
    // who is fully signed in, and the link screen that follows is the result of the frame.
    ASSERT_TRUE(test::waitUntil([&] { return app->providers().webSocketManager()->isOpen(); }));
    ASSERT_TRUE(test::waitUntil([&] { return shownShell() != nullptr; }));
    relay.sendToAccount(QStringLiteral("420111222333"), test::RelayJson{{"type", "identity-changed-logout"}});
    ASSERT_TRUE(test::waitUntil([&] { return shownLinkScreen() != nullptr; }));
    const auto *notice = shownLinkScreen()->findChild<QLabel *>(QStringLiteral("signOutNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("This computer was signed out because your phone's account changed. "
                                             "Link it again to continue."));
    EXPECT_FALSE(waitForQrPayload().isEmpty()) << "linking again is offered at once";
    test::saveScreenshot(app->root(), QStringLiteral("link_screen_signed_out"));
}

TEST_F(AppStartTest, TheServersSignOutPastACachedFileThatCannotBeDeletedSaysWhyAndNamesIt) {
    storeLinkedUser();
    start();
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register")));
    ASSERT_TRUE(test::waitUntil([&] { return shownShell() != nullptr; }));
    const QString stuck =
        test::cacheNewFile(*app->providers().mediaCache(), QStringLiteral("m-1::0"), tempPath(QStringLiteral("sources")));
    ASSERT_TRUE(test::makeUndeletable(stuck));
    relay.sendToAccount(QStringLiteral("420111222333"), test::RelayJson{{"type", "identity-changed-logout"}});
    ASSERT_TRUE(test::waitUntil([&] { return shownLinkScreen() != nullptr; })) << "the sign-out stopped halfway";
    // Both messages share one label: the reason for the sign-out, an empty line, then the note on
    // the files left, with the path at its end.
    EXPECT_EQ(test::signOutNotice(*shownLinkScreen()).toStdString(),
              (QStringLiteral("This computer was signed out because your phone's account changed. Link it again to "
                              "continue.\n\n") +
               test::kSignedOutWithFilesLeft + stuck)
                  .toStdString());
    EXPECT_FALSE(secureStorage->entries.contains(QStringLiteral("ec_private_key_base64")));
}

} // namespace
} // namespace velorin
