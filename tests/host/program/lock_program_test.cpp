#include "screen_text.h"
#include "signed_in_program.h"

#include "plugins/user_verification/pam_user_verification.h"
#include "support/build_paths.h"
#include "support/pam_services.h"
#include "support/wait_for.h"

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

const QString kPassword = QStringLiteral("jaro2026");
const QString kWrongPassword = QStringLiteral("leto2025");
const QString kLocked = QStringLiteral("Velorin is locked");
const QString kRefusal = QStringLiteral("Wrong password. Try again.");
// The placeholder of the lock screen's password field.
const QString kPasswordField = QStringLiteral("login password");
// The title of the dialog that asks for the password before the lock is on.
const QString kTurnLockOn = QStringLiteral("Turn on the app lock");
// What the lock screen offers once an attempt failed.
const QString kWayOut = QStringLiteral("Cannot unlock?");
const QString kSignOut = QStringLiteral("Sign out");
// The drawer's row that opens the page of archived chats, which has none
// here, and the drawer's last row.
const QString kArchived = QStringLiteral("Archived");
const QString kNoArchived = QStringLiteral("No archived conversations.");
const QString kLastDrawerRow = QStringLiteral("Support development");

class LockProgram : public SignedInProgram {
protected:
    void SetUp() override {
        // The program picks its PAM service by what the system has installed;
        // where neither its own nor the login stack is, it offers no lock.
        if (!PamUserVerification().service())
            GTEST_SKIP() << "no PAM service for the program or the system's login here";
        SignedInProgram::SetUp();
    }

    // The program asks a PAM of the test's own: pam_wrapper, preloaded into
    // it, reads the service files of `m_pam`, which take `kPassword` only.
    void checkPasswordsWithTestPam() {
        // The program's own service, and the system's login stack it falls
        // back to where its own is not installed.
        m_pam.addService(QStringLiteral("velorin"));
        m_pam.addService(QStringLiteral("login"));
        setVariable(QStringLiteral("LD_PRELOAD"), test::pamWrapperLibrary());
        setVariable(QStringLiteral("PAM_WRAPPER"), QStringLiteral("1"));
        setVariable(QStringLiteral("PAM_WRAPPER_SERVICE_DIR"), m_pam.folder());
        // The sanitizer build's runtime otherwise refuses to run after a
        // preloaded library, and refuses the wrapper's loading of the real
        // PAM library with its own symbols first (RTLD_DEEPBIND); the
        // wrapper reads that switch under this name.
        addSanitizerOption(QStringLiteral("verify_asan_link_order=0"));
        setVariable(QStringLiteral("UID_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
    }

    // Types `password` into the lock screen's field and sends it.
    static void enter(const QString &password) {
        type(password);
        key(QStringLiteral("Return"));
    }

    // Turns the lock on in the settings: the switch asks for the login
    // password once, and keeps the lock only once PAM took it.
    void turnLockOn(const QString &name) {
        const QString asked = name + QStringLiteral("_password");
        ASSERT_NO_FATAL_FAILURE(switchOn(QStringLiteral("App lock"), QStringLiteral("Allow fingerprint"), name, [&] {
            ASSERT_TRUE(waitForPhrase(kTurnLockOn, asked)) << "turning the lock on asked for no password";
            enter(kPassword);
            ASSERT_TRUE(waitForScreen([&] { return !shows(kTurnLockOn, asked + QStringLiteral("_closing")); }))
                << "the password dialog stayed";
        }));
        ASSERT_TRUE(test::waitUntil(
            [&] { return storedPreferences().value(QStringLiteral("biometric_enabled")).toBool(); }, kScreenLimit))
            << "the lock was not turned on";
    }

    // Whether anything of the chats stands among `words`.
    static bool showsChats(const QList<ScreenWord> &words) {
        for (const auto &contact : contacts())
            if (findPhrase(words, contact.phone) || findPhrase(words, contact.message.section(QLatin1Char(' '), 0, 1)))
                return true;
        return false;
    }

    test::TestPamServices m_pam{kPassword};
};

TEST_F(LockProgram, TurnedOnInTheSettingsItCoversTheWindowUntilTheUsersPasswordIsTyped) {
    if (checkedInVirtualDisplay()) return;
    checkPasswordsWithTestPam();
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite()) << "the contacts' messages were not confirmed";
    // The chats are listed by the contacts' numbers: the program knows no names.
    const QString petra = contacts()[0].phone;
    ASSERT_TRUE(waitForPhrase(petra, QStringLiteral("program_lock_chats"))) << "the chats did not show";

    // The switch has PAM check the password once before the setting is
    // kept; the window in front stays open meanwhile.
    ASSERT_NO_FATAL_FAILURE(turnLockOn(QStringLiteral("program_lock_setting")));
    EXPECT_TRUE(shows(petra, QStringLiteral("program_lock_turned_on"))) << "turning the lock on locked at once";

    // A page opened above the chats.
    ASSERT_NO_FATAL_FAILURE(openDrawer(QStringLiteral("program_lock_drawer")));
    ASSERT_TRUE(clickPhraseUntil(kArchived, QStringLiteral("program_lock_archived_opener"), [&] {
        return shows(kNoArchived, QStringLiteral("program_lock_archived")) &&
               !shows(kLastDrawerRow, QStringLiteral("program_lock_archived"));
    })) << "the archived chats' page did not open";

    // Out of sight and back in front: the lock screen covers the window,
    // with its own field for the password, and nothing of the chats or of
    // the page above them shows.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window()});
    ASSERT_TRUE(test::waitUntil([&] { return !isViewable(window()); }, 20s)) << "the window was not hidden";
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window()});
    ASSERT_TRUE(test::waitUntil([&] { return isViewable(window()) && isActive(window()); }, 20s))
        << "the window did not come back";
    const QString lockShot = QStringLiteral("program_lock_screen");
    ASSERT_TRUE(waitForPhrase(kLocked, lockShot)) << "no lock screen";
    const auto lockScreen = wordsOnScreen(screenshotPath(lockShot), windowArea());
    EXPECT_TRUE(findPhrase(lockScreen, kPasswordField)) << "no password field on the lock screen";
    EXPECT_FALSE(showsChats(lockScreen)) << "the chats show through the lock";
    EXPECT_FALSE(findPhrase(lockScreen, kNoArchived)) << "the page shows through the lock";

    enter(kWrongPassword);
    const QString refusedShot = QStringLiteral("program_lock_refused");
    EXPECT_TRUE(waitForPhrase(kRefusal, refusedShot)) << "a wrong password was not refused";
    const auto refused = wordsOnScreen(screenshotPath(refusedShot), windowArea());
    EXPECT_TRUE(findPhrase(refused, kLocked)) << "a wrong password opened the lock";
    EXPECT_FALSE(showsChats(refused));

    // The right one opens the lock on the page the user left; back from it,
    // the chats.
    enter(kPassword);
    EXPECT_TRUE(waitForPhrase(kNoArchived, QStringLiteral("program_lock_opened")))
        << "the right password did not open the lock on the page left";
    EXPECT_FALSE(shows(kLocked, QStringLiteral("program_lock_opened")));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitForPhrase(petra, QStringLiteral("program_lock_chats_again"))) << "the chats did not show again";
}

// The next start meets the lock at once. A password refused there offers the
// way out; the right one shows the chats at once, painted without the mouse
// moving over the window (the pointer is left where it is throughout).
TEST_F(LockProgram, AtTheNextStartItOffersTheWayOutAndUnlocksOntoPaintedChats) {
    if (checkedInVirtualDisplay()) return;
    checkPasswordsWithTestPam();
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite()) << "the contacts' messages were not confirmed";
    const QString petra = contacts()[0].phone;
    ASSERT_TRUE(waitForPhrase(petra, QStringLiteral("program_relock_chats"))) << "the chats did not show";
    ASSERT_NO_FATAL_FAILURE(turnLockOn(QStringLiteral("program_relock_setting")));

    ASSERT_NO_FATAL_FAILURE(startAgain());
    const QString lockShot = QStringLiteral("program_relock_screen");
    ASSERT_TRUE(waitForPhrase(kLocked, lockShot)) << "the start showed no lock";
    EXPECT_FALSE(showsChats(wordsOnScreen(screenshotPath(lockShot), windowArea()))) << "the chats show through the lock";

    enter(kWrongPassword);
    const QString refusedShot = QStringLiteral("program_relock_refused");
    EXPECT_TRUE(waitForPhrase(kWayOut, refusedShot)) << "a refused password offered no way out";
    const auto refused = wordsOnScreen(screenshotPath(refusedShot), windowArea());
    EXPECT_TRUE(findPhrase(refused, kRefusal));
    EXPECT_TRUE(findPhrase(refused, kSignOut)) << "no button to sign out";
    EXPECT_FALSE(showsChats(refused));

    enter(kPassword);
    EXPECT_TRUE(waitForPhrase(petra, QStringLiteral("program_relock_opened")))
        << "the chats were not painted after the unlock";
    EXPECT_FALSE(shows(kLocked, QStringLiteral("program_relock_opened")));
}

} // namespace
} // namespace velorin::host
