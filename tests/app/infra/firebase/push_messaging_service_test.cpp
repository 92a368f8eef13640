/*
 * Drives a PushMessagingService against a fake push plugin, or none, and checks what it stores,
 * passes on and logs. A test builds the service over a preferences file in its temp directory and
 * waits for initialize(); then it plays the platform through refreshToken() and deliver() on the
 * fake. The two handlers append to tokensSent and processed, so these lists and the preferences
 * show the effects. What a refresh or a delivery sets off may end later, so the tests run the
 * event loop until the expected count is reached before they check the rest.
 */
#include "infra/firebase/push_messaging_service.h"

#include "core/utils/missing_plugin_exception.h"
#include "core/utils/preferences.h"
#include "support/fakes/fake_platform.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

const QString kTokenKey = QStringLiteral("fcmToken");
// Only the start of the line: the reason of the failure follows it, so a test can append the
// expected error to it.
const QString kFailedTokenLine =
    QStringLiteral("[Velorin push] FCM token request failed, continuing without a push token: ");
const QString kRotatedLine = QStringLiteral("[Velorin push] FCM token rotated locally.");

// The value is taken by copy, since a coroutine keeps no copy of what a reference parameter refers
// to. The list must outlive the task.
QCoro::Task<void> record(QStringList *into, QString value) {
    into->append(std::move(value));
    co_return;
}

class PushMessagingServiceTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
    }

    // The handlers reach the lists through this, so the service must not outlive the fixture. A
    // null plugin stands for a platform without push.
    std::unique_ptr<PushMessagingService> makeService(std::shared_ptr<platform::PushMessaging> plugin) {
        PushMessagingService::Handlers handlers;
        handlers.updateToken = [this](QString token) { return record(&tokensSent, std::move(token)); };
        handlers.processMessage = [this](platform::PushData data) {
            return record(&processed, data.value(QStringLiteral("type")));
        };
        return std::make_unique<PushMessagingService>(std::move(plugin), preferences, std::move(handlers));
    }

    std::shared_ptr<Preferences> preferences;
    QStringList tokensSent;
    QStringList processed;
};

TEST_F(PushMessagingServiceTest, WithoutAPushServiceItStartsLogsTheFailedTokenOnceAndStoresNoToken) {
    // The capture has to exist before initialize(), which logs the line counted here.
    test::LogCapture log;
    auto service = makeService(nullptr);
    test::waitFor(service->initialize());
    EXPECT_EQ(log.count(kFailedTokenLine), 1);
    EXPECT_FALSE(preferences->contains(kTokenKey));
    EXPECT_TRUE(tokensSent.isEmpty());
}

TEST_F(PushMessagingServiceTest, InitializeSetsUpThePlatformAndKeepsTheToken) {
    auto plugin = std::make_shared<test::FakePushMessaging>();
    plugin->tokenAnswer = platform::MethodCallResult::success(QStringLiteral("t1"));
    test::LogCapture log;
    auto service = makeService(plugin);
    test::waitFor(service->initialize());
    // The comparison fixes the order too: permission and presentation come before the token
    // request, the topic after it.
    EXPECT_EQ(plugin->calls, QStringList({QStringLiteral("requestPermission"),
                                          QStringLiteral("presentation alert=false badge=true sound=false"),
                                          QStringLiteral("token"), QStringLiteral("topic updates")}));
    EXPECT_EQ(preferences->getString(kTokenKey), QStringLiteral("t1"));
    EXPECT_EQ(tokensSent, QStringList{QStringLiteral("t1")});
    // No token was stored before, so the first one already counts as a change and is logged.
    EXPECT_EQ(log.count(kRotatedLine), 1);
}

TEST_F(PushMessagingServiceTest, TheSameTokenAgainIsWrittenAndSentButNotLoggedAsRotated) {
    auto plugin = std::make_shared<test::FakePushMessaging>();
    plugin->tokenAnswer = platform::MethodCallResult::success(QStringLiteral("t1"));
    auto service = makeService(plugin);
    test::waitFor(service->initialize());
    // Started only after initialize(), so the line logged for the first t1 is not counted: t1
    // again leaves the count at 0, then t2 makes it 1.
    test::LogCapture log;
    plugin->refreshToken(QStringLiteral("t1"));
    // The token of initialize() is the first entry, so a size of 2 means the repeated t1 was sent
    // on as well.
    ASSERT_TRUE(test::processEventsUntil([&] { return tokensSent.size() == 2; }));
    EXPECT_EQ(log.count(kRotatedLine), 0);
    plugin->refreshToken(QStringLiteral("t2"));
    ASSERT_TRUE(test::processEventsUntil([&] { return tokensSent.size() == 3; }));
    EXPECT_EQ(preferences->getString(kTokenKey), QStringLiteral("t2"));
    EXPECT_EQ(log.count(kRotatedLine), 1);
}

TEST_F(PushMessagingServiceTest, AFailedTokenRequestIsLoggedAndTheServiceStillListens) {
    auto plugin = std::make_shared<test::FakePushMessaging>();
    plugin->tokenAnswer = platform::MethodCallResult::failure(QStringLiteral("SERVICE_NOT_AVAILABLE"));
    test::LogCapture log;
    auto service = makeService(plugin);
    test::waitFor(service->initialize());
    EXPECT_TRUE(log.contains(kFailedTokenLine + QStringLiteral("SERVICE_NOT_AVAILABLE")));
    EXPECT_FALSE(preferences->contains(kTokenKey));
    plugin->deliver({{QStringLiteral("type"), QStringLiteral("message")}});
    EXPECT_TRUE(test::processEventsUntil([&] { return processed.size() == 1; }));
}

TEST_F(PushMessagingServiceTest, ARefusedSetUpFailsInitialize) {
    auto plugin = std::make_shared<test::FakePushMessaging>();
    // Unlike a failed token request, a refused presentation is not swallowed: it comes out of
    // initialize() as an exception.
    plugin->refusePresentation = true;
    auto service = makeService(plugin);
    EXPECT_THROW(test::waitFor(service->initialize()), MissingPluginException);
}

TEST_F(PushMessagingServiceTest, ForegroundMessagesReachTheProcessingExceptEmptyAndAiDoneUntilDisposed) {
    auto plugin = std::make_shared<test::FakePushMessaging>();
    auto service = makeService(plugin);
    test::waitFor(service->initialize());
    // The two that must be dropped go first, so they have had their turn when the two later ones
    // are counted.
    plugin->deliver({});
    plugin->deliver({{QStringLiteral("type"), QStringLiteral("ai-done")}});
    plugin->deliver({{QStringLiteral("type"), QStringLiteral("message")}});
    plugin->deliver({{QStringLiteral("type"), QStringLiteral("remote-change")}});
    ASSERT_TRUE(test::processEventsUntil([&] { return processed.size() == 2; }));
    EXPECT_EQ(processed, QStringList({QStringLiteral("message"), QStringLiteral("remote-change")}));

    // The platform hands both over within these calls; a listener still
    // there would have acted on them by their end.
    service->dispose();
    plugin->deliver({{QStringLiteral("type"), QStringLiteral("message")}});
    plugin->refreshToken(QStringLiteral("t9"));
    EXPECT_EQ(processed.size(), 2);
    // This holds only if neither initialize() nor the refresh to t9 stored a token.
    EXPECT_FALSE(preferences->contains(kTokenKey));
}

} // namespace
} // namespace velorin
