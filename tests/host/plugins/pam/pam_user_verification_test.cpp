/*
 * Checks password verification through PAM, from the choice of a service up to the decisions of
 * the lock screen. A fixture writes service files to its own folder, points pam_wrapper at it and
 * has PamUserVerification search the same folder. The unlock tests put BiometricLock and
 * UserVerifier on top and drive an Unlocker with a clock moved by hand. The folder must be set
 * before the first PAM call, because pam_wrapper reads it once per process.
 */
#include "plugins/user_verification/pam_user_verification.h"

#include "core/security/biometric_lock.h"
#include "ui/auth/unlocker.h"
#include "ui/auth/user_verifier.h"

#include "support/fakes/fixed_locale.h"
#include "support/fakes/manual_clock.h"
#include "support/pam_services.h"
#include "support/wait_for.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <memory>

// These run with pam_wrapper preloaded (tests/CMakeLists.txt): every PAM call
// of the process reads the service files of the test's own folder.
namespace velorin::host {
namespace {

// Holds spaces, accented letters and an emoji that takes four bytes in UTF-8, so a check that
// loses or changes text on its way to PAM refuses the right password.
const QString kPassword = QStringLiteral("correct horse 🐴 kůň");

class PamUserVerificationTest : public ::testing::Test {
protected:
    // The body runs after the member services is built, although that is declared further down,
    // and before any test can make a PAM call.
    PamUserVerificationTest() { services.useInThisProcess(); }

    PamUserVerification verificationIn(const QStringList &serviceNames) {
        for (const QString &name : serviceNames) services.addService(name);
        PamUserVerification::Services config;
        // Only the test's folder is searched, so the services installed on the machine cannot
        // change the outcome.
        config.folders = {services.folder()};
        return PamUserVerification(config);
    }

    test::TestPamServices services{kPassword};
};

// Which services are installed, and the one a check goes through. One case
// per process: pam_wrapper reads the service folder once.
struct ServiceCase {
    // Becomes part of the test's name, where gtest accepts only letters, digits and underscores,
    // and must differ between cases.
    const char *name;
    QStringList installed;
    // Empty when none of the installed services may be used.
    std::optional<QString> used;
};

// gtest finds this through the namespace of ServiceCase and prints the short name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ServiceCase &c, std::ostream *os) {
    *os << c.name;
}

class PamServiceChoice : public PamUserVerificationTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(PamServiceChoice, ChecksThroughItsOwnServiceElseTheLoginOneElseIsNotAvailable) {
    const auto &c = GetParam();
    auto verification = verificationIn(c.installed);
    EXPECT_EQ(verification.service(), c.used);
    const auto supported = test::waitFor(verification.isDeviceSupported());
    EXPECT_EQ(supported.ok, c.used.has_value()) << supported.error.toStdString();
    const auto checked = test::waitFor(verification.authenticateWithPassword(kPassword));
    // The value is read only when the check could run. Without a service the case passes whether
    // the check reports an error or answers false; what it may not do is accept the password.
    EXPECT_EQ(checked.ok && checked.value.toBool(), c.used.has_value()) << checked.error.toStdString();
}

// The last case does install a service, but under a name that is neither of the two. It shows that
// the search does not fall back to whatever file it finds.
INSTANTIATE_TEST_SUITE_P(
    PamUserVerification, PamServiceChoice,
    ::testing::Values(ServiceCase{"OwnAndLogin", {QStringLiteral("velorin"), QStringLiteral("login")}, QStringLiteral("velorin")},
                      ServiceCase{"OwnOnly", {QStringLiteral("velorin")}, QStringLiteral("velorin")},
                      ServiceCase{"LoginOnly", {QStringLiteral("login")}, QStringLiteral("login")},
                      ServiceCase{"Neither", {QStringLiteral("other")}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PamUserVerificationTest, AcceptsOnlyTheUsersOwnPassword) {
    auto verification = verificationIn({QStringLiteral("login")});
    struct Case {
        QString typed;
        bool accepted;
    };
    // The wrong entries are near misses: a prefix of the password, one extra space at the end,
    // another letter case, and nothing typed at all.
    const Case cases[] = {
        {kPassword, true},
        {QStringLiteral("correct horse"), false},
        {kPassword + QLatin1Char(' '), false},
        {kPassword.toUpper(), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        const auto result = test::waitFor(verification.authenticateWithPassword(c.typed));
        // A refused password is still a check that worked: ok is true and the value is false. ok
        // false is left for a check that could not be made.
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.value.toBool(), c.accepted) << c.typed.toStdString();
    }
    EXPECT_EQ(verification.kind(), platform::VerificationKind::password);
    EXPECT_FALSE(test::waitFor(verification.canCheckBiometrics()).value.toBool());
    const platform::VerificationOptions options;
    // Asking for a biometric check is an error here and not a refusal, since this verification
    // knows only the password.
    EXPECT_FALSE(test::waitFor(verification.authenticate(QStringLiteral("reason"), options)).ok);
}

// The lock screen's decisions over the real check.
class PamUnlockTest : public PamUserVerificationTest {
protected:
    void SetUp() override {
        services.addService(QStringLiteral("login"));
        PamUserVerification::Services config;
        config.folders = {services.folder()};
        auto lock = std::make_shared<BiometricLock>(std::make_shared<PamUserVerification>(config),
                                                    std::make_shared<test::FixedLocale>(QLocale(QLocale::English)));
        unlocker = std::make_unique<Unlocker>(UserVerifier::over(lock), clock);
        QObject::connect(unlocker.get(), &Unlocker::unlocked, [this] { ++unlocks; });
    }

    // Tries `typed` and waits for the answer.
    void tryPassword(const QString &typed) {
        unlocker->tryPassword(typed);
        // A failed ASSERT leaves only this helper, not the test that called it. That is why the
        // tests wrap each call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(test::waitUntil([&] { return !unlocker->isBusy(); }, std::chrono::seconds(30)));
    }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(5'000'000);
    std::unique_ptr<Unlocker> unlocker;
    int unlocks = 0;
};

TEST_F(PamUnlockTest, TheRightPasswordUnlocksAWrongOneIsRefused) {
    ASSERT_TRUE(unlocker->asksPassword());
    ASSERT_NO_FATAL_FAILURE(tryPassword(QStringLiteral("guess")));
    EXPECT_TRUE(unlocker->wasRefused());
    EXPECT_FALSE(unlocker->cannotVerify());
    EXPECT_EQ(unlocks, 0);
    ASSERT_NO_FATAL_FAILURE(tryPassword(kPassword));
    // A successful try also clears the refusal left by the wrong one before it.
    EXPECT_FALSE(unlocker->wasRefused());
    EXPECT_EQ(unlocks, 1);
}

TEST_F(PamUnlockTest, TheFifthWrongPasswordInAMinuteMakesTheNextTryWaitThirtySeconds) {
    // The clock moves after each try, so the tries fall at 0, 10, 20, 30 and 40 s and the loop
    // ends at 50 s. The wait runs to 70 s. The check at the top of each turn shows that the first
    // four wrong tries cost no wait.
    for (int wrong = 1; wrong <= 5; ++wrong) {
        EXPECT_EQ(unlocker->waitMs(), 0) << wrong;
        ASSERT_NO_FATAL_FAILURE(tryPassword(QStringLiteral("guess %1").arg(wrong)));
        clock->advance(10'000);
    }
    // The fifth came at 40 s: 30 s from it, 20 s left now.
    EXPECT_EQ(unlocker->waitMs(), 20'000);
    // Even the right password is not tried while it waits.
    unlocker->tryPassword(kPassword);
    // Not busy right after the call means that no check was started. Turning the event loop once
    // then gives a stray unlocked signal the chance to show itself.
    EXPECT_FALSE(unlocker->isBusy());
    QCoreApplication::processEvents();
    EXPECT_EQ(unlocks, 0);
    // Moves to exactly the end of the wait, 70 s after the first try, where the remaining time
    // must be 0 and a try must be taken again.
    clock->advance(20'000);
    EXPECT_EQ(unlocker->waitMs(), 0);
    ASSERT_NO_FATAL_FAILURE(tryPassword(kPassword));
    EXPECT_EQ(unlocks, 1);
}

TEST_F(PamUnlockTest, WithoutAnyServiceTheLockSaysItCannotVerify) {
    // The fixture has already put a login service in its own folder, so this test moves both
    // pam_wrapper and the verification to a second folder that has none.
    test::TestPamServices empty{kPassword};
    empty.useInThisProcess();
    PamUserVerification::Services config;
    config.folders = {empty.folder()};
    auto lock = std::make_shared<BiometricLock>(std::make_shared<PamUserVerification>(config),
                                                std::make_shared<test::FixedLocale>(QLocale(QLocale::English)));
    EXPECT_FALSE(test::waitFor(lock->canVerifyUser()));
    Unlocker blind(UserVerifier::over(lock), clock);
    blind.tryPassword(kPassword);
    ASSERT_TRUE(test::waitUntil([&] { return !blind.isBusy(); }, std::chrono::seconds(30)));
    // The two answers are kept apart, so that a user whose password was never checked is not told
    // that it was wrong.
    EXPECT_TRUE(blind.cannotVerify());
    EXPECT_FALSE(blind.wasRefused());
}

} // namespace
} // namespace velorin::host
