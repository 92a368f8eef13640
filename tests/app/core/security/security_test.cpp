/*
 * Checks the lock that asks the platform to verify the user and the helper that asks the native
 * side to block screenshots. The lock tests script a fake platform, run a call to its end with
 * waitFor, then compare the answer with the calls, reasons and options the fake recorded. The
 * helper tests register a method call handler in a plugin registry, or leave it out. In both, a
 * platform that fails or is absent gives false instead of an exception.
 */
#include "core/security/biometric_lock.h"
#include "core/security/security_helper.h"

#include "support/fakes/fake_platform.h"
#include "support/fakes/fixed_locale.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

#include <velorin/platform/plugin_registry.h>

#include <QVariantMap>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class BiometricLockTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeUserVerification> verification = std::make_shared<test::FakeUserVerification>();
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    // Declared last because members are built in order and the lock takes the two pointers above.
    // The tests keep their own pointers to the same fakes, so they can change an answer after the
    // lock exists.
    BiometricLock lock{verification, locale};
};

// What the platform answers and what the device support check must say.
struct SupportCase {
    const char *name;
    bool deviceSupported;
    bool biometrics;
    bool expected;
    QStringList calls;
};

class DeviceSupport : public BiometricLockTest, public ::testing::WithParamInterface<SupportCase> {};

TEST_P(DeviceSupport, NeedsTheDeviceAndBiometricsAndAsksForBiometricsOnlyOnASupportedDevice) {
    verification->deviceSupported = GetParam().deviceSupported;
    verification->biometrics = GetParam().biometrics;
    EXPECT_EQ(test::waitFor(lock.isDeviceSupported()), GetParam().expected);
    // The whole list is compared, so order and number count too: for Unsupported the biometrics
    // answer is true, yet only isDeviceSupported may be asked.
    EXPECT_EQ(verification->calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    BiometricLock, DeviceSupport,
    ::testing::Values(SupportCase{"Unsupported", false, true, false, {"isDeviceSupported"}},
                      SupportCase{"PinOnly", true, false, false, {"isDeviceSupported", "canCheckBiometrics"}},
                      SupportCase{"Biometrics", true, true, true, {"isDeviceSupported", "canCheckBiometrics"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BiometricLockTest, AuthenticateAsksWithTheReasonOfTheUiLanguageAndAcceptsOtherMethods) {
    EXPECT_TRUE(test::waitFor(lock.authenticate()));
    // The language changes on the existing lock, so the second reason in Czech shows that the
    // locale is read for each request, not kept from construction.
    locale->set(QLocale(QLocale::Czech));
    verification->userVerified = false;
    test::LogCapture log;
    EXPECT_FALSE(test::waitFor(lock.authenticate()));
    // A user who is not verified is an ordinary answer, not a failure, so it leaves no log line.
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(verification->reasons, QStringList({QStringLiteral("Unlock Velorin with your fingerprint or face"),
                                                  QStringLiteral("Odemkni Velorin otiskem prstu nebo obličejem")}));
    // Stops the test here if no options were recorded, as the next lines dereference them.
    ASSERT_TRUE(verification->lastOptions);
    EXPECT_FALSE(verification->lastOptions->biometricOnly);
    EXPECT_FALSE(verification->lastOptions->useErrorDialogs);
    EXPECT_TRUE(verification->lastOptions->stickyAuth);
    EXPECT_TRUE(verification->lastOptions->sensitiveTransaction);
}

TEST_F(BiometricLockTest, APlatformFailureGivesFalseAndIsLogged) {
    verification->failure = QStringLiteral("hello is off");
    test::LogCapture log;
    EXPECT_FALSE(test::waitFor(lock.authenticate()));
    EXPECT_FALSE(test::waitFor(lock.isDeviceSupported()));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin biometric] authenticate() failed: hello is off")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin biometric] isDeviceSupported check failed: hello is off")));
}

// Unlocking accepts any of the system's methods: a PIN alone is a way to
// verify the user, a device without any or a failing platform is none.
TEST_F(BiometricLockTest, CanVerifyTheUserWhenTheDeviceSupportsAnyMethod) {
    verification->biometrics = false;
    EXPECT_TRUE(test::waitFor(lock.canVerifyUser()));
    verification->deviceSupported = false;
    EXPECT_FALSE(test::waitFor(lock.canVerifyUser()));
    // Support is switched back on so that the failure alone can explain the false.
    verification->deviceSupported = true;
    verification->failure = QStringLiteral("hello is off");
    EXPECT_FALSE(test::waitFor(lock.canVerifyUser()));
}

TEST(BiometricLockWithoutPlatform, ReportsUnsupportedAndNeverVerifies) {
    BiometricLock lock(nullptr, std::make_shared<test::FixedLocale>(QLocale(QLocale::English)));
    test::LogCapture log;
    EXPECT_FALSE(test::waitFor(lock.canVerifyUser()));
    EXPECT_FALSE(test::waitFor(lock.isDeviceSupported()));
    EXPECT_FALSE(test::waitFor(lock.authenticate()));
    // Only the start of the line is checked; the reason after the colon is left open.
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin biometric] authenticate() failed: ")));
}

TEST(SecurityHelper, WithoutANativeSideTheRequestCompletesAndReportsItWasNotApplied) {
    platform::PluginRegistry registry;
    SecurityHelper helper(registry);
    test::LogCapture log;
    // No handler is registered, which counts as not applied but is not logged as a failure.
    EXPECT_FALSE(test::waitFor(helper.setScreenshotBlocking(true)));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(SecurityHelper, SendsSetSecureFlagWithTheEnabledMapAndSwallowsAFailure) {
    platform::PluginRegistry registry;
    QStringList methods;
    QList<QVariant> arguments;
    bool fail = false;
    registry.setMethodCallHandler(
        QStringLiteral("velorin/security"),
        [&](const QString &method, const QVariant &args) -> QCoro::Task<platform::MethodCallResult> {
            methods.append(method);
            arguments.append(args);
            // Reads the flag at the time of the call, so one handler first succeeds and then
            // fails.
            co_return fail ? platform::MethodCallResult::failure(QStringLiteral("no")) : platform::MethodCallResult::success();
        });
    SecurityHelper helper(registry);
    EXPECT_TRUE(test::waitFor(helper.setScreenshotBlocking(true)));
    fail = true;
    EXPECT_FALSE(test::waitFor(helper.setScreenshotBlocking(false)));
    // The failed request is recorded as well, since the handler appends before it answers.
    EXPECT_EQ(methods, QStringList({QStringLiteral("setSecureFlag"), QStringLiteral("setSecureFlag")}));
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0].toMap(), QVariantMap({{QStringLiteral("enabled"), true}}));
    EXPECT_EQ(arguments[1].toMap(), QVariantMap({{QStringLiteral("enabled"), false}}));
}

} // namespace
} // namespace velorin
