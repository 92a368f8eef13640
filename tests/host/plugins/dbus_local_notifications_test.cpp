/*
 * Sends the program's notifications over a private D-Bus session to a recording service and checks
 * what is shown, replaced, closed and opened by a click. Calls go from the helper, or straight
 * from show(), through the D-Bus class to the service; clicks come back as signals and end in the
 * taps list and the broughtForward count. The signals arrive through the event loop, so the tests
 * wait for taps. To prove that a click opens nothing, they send a valid click after it and check
 * that only that one was added.
 */
#include "plugins/notifications/dbus_local_notifications.h"

#include "infra/desktop/notification_helper.h"
#include "support/fakes/fixed_locale.h"
#include "support/session_bus/private_session_bus.h"
#include "support/session_bus/recording_notification_service.h"
#include "support/wait_for.h"

#include <QDBusConnection>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace velorin::host {
namespace {

using Service = test::RecordingNotificationService;

// The program's notifications on a bus of the test's own, where the
// desktop's notification service records them.
class DbusLocalNotificationsTest : public ::testing::Test {
protected:
    // The order matters: the service must own its name on the bus before the program's side
    // connects, and init() comes last, as it hands over the callback that fills the taps.
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        service = std::make_unique<Service>(bus.address());
        ASSERT_TRUE(service->registered());
        programBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), kProgramBus));
        ASSERT_TRUE(programBus->isConnected());
        notifications = std::make_shared<DbusLocalNotifications>([this] { ++broughtForward; }, *programBus);
        helper = std::make_unique<NotificationHelper>(notifications,
                                                      std::make_shared<test::FixedLocale>(QLocale(QLocale::English)));
        test::waitFor(helper->init([this](QString payload) { taps.push_back(payload); }));
    }

    // Runs even when SetUp stopped at an assertion, and the resets accept what was not yet
    // created. The users of the connection go first, because Qt closes a named connection only
    // when its last handle is gone. The name must be free afterwards, or the next test's
    // connectToBus would return this connection, to a bus that is no longer there.
    void TearDown() override {
        helper.reset();
        notifications.reset();
        programBus.reset();
        QDBusConnection::disconnectFromBus(kProgramBus);
    }

    // Goes past the helper, so a test picks the id and the payload itself.
    platform::MethodCallResult show(int id, const QString &payload) {
        platform::LocalNotification notification;
        notification.id = id;
        notification.title = QStringLiteral("Title %1").arg(id);
        notification.payload = payload;
        return test::waitFor(notifications->show(notification));
    }

    // Clicks `id` and waits until the click reached the program: the taps
    // that earlier clicks gave have all arrived by then.
    bool clickAndWaitForTap(uint id) {
        // Counted before the click, so the wait ends on a new tap and not on one already there.
        const auto before = taps.size();
        service->activate(id);
        return test::waitUntil([&] { return taps.size() > before; });
    }

    static inline const QString kProgramBus = QStringLiteral("velorin-test-program");
    test::PrivateSessionBus bus;
    std::unique_ptr<Service> service;
    std::unique_ptr<QDBusConnection> programBus;
    std::shared_ptr<DbusLocalNotifications> notifications;
    std::unique_ptr<NotificationHelper> helper;
    std::vector<QString> taps;
    int broughtForward = 0;
};

TEST_F(DbusLocalNotificationsTest, AnAiResultShowsWithItsPictureAndItsClickOpensTheResult) {
    const QString picture = QStringLiteral("/tmp/velorin-private/ai_result_1_x.png");
    test::waitFor(helper->showAiResultNotification(picture));

    ASSERT_EQ(service->shown().size(), 1u);
    const auto &shown = service->shown().front();
    EXPECT_EQ(shown.appName, QStringLiteral("Velorin"));
    EXPECT_EQ(shown.summary, QStringLiteral("Your image is ready"));
    EXPECT_EQ(shown.body, QStringLiteral("Tap to see the result"));
    // In the desktop notification protocol, zero means a new notification that replaces none.
    EXPECT_EQ(shown.replacesId, 0u);
    // The protocol's name for the action sent when the user clicks the notification itself.
    EXPECT_TRUE(shown.actions.contains(QStringLiteral("default")));
    // The hint carries a file URL, so it is turned back into a path before comparing.
    EXPECT_EQ(QUrl(shown.hints.value(QStringLiteral("image-path")).toString()).toLocalFile(), picture);

    ASSERT_TRUE(clickAndWaitForTap(shown.id));
    EXPECT_EQ(taps, std::vector<QString>{QStringLiteral(R"({"aiResult":true})")});
    EXPECT_EQ(broughtForward, 1);
}

TEST_F(DbusLocalNotificationsTest, AMessageShowsOnceWithoutItsGroupSummaryAndItsClickNamesTheChat) {
    test::waitFor(helper->showMessageNotification(QStringLiteral("Petra"), QStringLiteral("Are we still on?"),
                                                  QStringLiteral("m1"), QStringLiteral("420700000101")));

    // The desktop groups nothing: the summary of the group would be an empty notification.
    ASSERT_EQ(service->shown().size(), 1u);
    EXPECT_EQ(service->shown().front().summary, QStringLiteral("Petra"));
    EXPECT_EQ(service->shown().front().body, QStringLiteral("Are we still on?"));
    ASSERT_TRUE(clickAndWaitForTap(service->shown().front().id));
    EXPECT_EQ(taps, std::vector<QString>{QStringLiteral(R"({"roomId":"420700000101","messageId":"m1"})")});
}

TEST_F(DbusLocalNotificationsTest, ShowingAnIdAgainReplacesItsNotificationAndCancelClosesIt) {
    ASSERT_TRUE(show(7, QStringLiteral("first")).ok);
    ASSERT_TRUE(show(7, QStringLiteral("second")).ok);
    ASSERT_EQ(service->shown().size(), 2u);
    // The program's id 7 and the service's id are separate numbers; the second show has to send
    // the service's id for the replacement to hit the first notification.
    const uint id = service->shown().front().id;
    EXPECT_EQ(service->shown().back().replacesId, id);
    // The replacement carries its own payload.
    ASSERT_TRUE(clickAndWaitForTap(id));
    EXPECT_EQ(taps.back(), QStringLiteral("second"));

    EXPECT_TRUE(test::waitFor(notifications->cancel(7)).ok);
    // The click before did not make the program forget the notification, so cancelling still
    // closes it on the desktop.
    EXPECT_EQ(service->closedByProgram(), std::vector<uint>{id});
    // Nothing left to close, and a late click on it opens nothing.
    EXPECT_TRUE(test::waitFor(notifications->cancel(7)).ok);
    EXPECT_EQ(service->closedByProgram().size(), 1u);
    ASSERT_TRUE(show(8, QStringLiteral("later")).ok);
    // Followed by a click on another notification: once that tap is in, a tap from this one would
    // be in the list too.
    service->activate(id);
    ASSERT_TRUE(clickAndWaitForTap(service->shown().back().id));
    EXPECT_EQ(taps, (std::vector<QString>{QStringLiteral("second"), QStringLiteral("later")}));
}

TEST_F(DbusLocalNotificationsTest, OnlyTheDefaultActionOfANotificationStillShownOpensIt) {
    ASSERT_TRUE(show(1, QStringLiteral("dismissed")).ok);
    ASSERT_TRUE(show(2, QStringLiteral("shown")).ok);
    const uint dismissed = service->shown()[0].id;
    const uint shown = service->shown()[1].id;
    // Three activations that must open nothing: of a notification already dismissed, of an action
    // other than the default, and of an id the service never gave out. Only the fourth, valid one
    // may add a tap and bring the window forward.
    service->dismiss(dismissed);
    service->activate(dismissed);
    service->activate(shown, QStringLiteral("reply"));
    service->activate(shown + 100);
    ASSERT_TRUE(clickAndWaitForTap(shown));
    EXPECT_EQ(taps, std::vector<QString>{QStringLiteral("shown")});
    EXPECT_EQ(broughtForward, 1);
}

TEST_F(DbusLocalNotificationsTest, AServiceThatStartsAfterTheProgramStillHandsItsClicksOver) {
    // Desktops often start their notification service on the first
    // notification, long after the program has set up its notifications.
    service.reset();
    service = std::make_unique<Service>(bus.address());
    ASSERT_TRUE(service->registered());
    ASSERT_TRUE(show(4, QStringLiteral("late service")).ok);
    ASSERT_TRUE(clickAndWaitForTap(service->shown().front().id));
    EXPECT_EQ(taps, std::vector<QString>{QStringLiteral("late service")});
}

TEST_F(DbusLocalNotificationsTest, AClickThatComesBeforeTheServicesAnswerStillOpensTheNotification) {
    // The click reaches the program before it has learned which id its notification got, so the
    // click has to be kept until the answer links that id to the payload.
    service->setClickOnShow(true);
    ASSERT_TRUE(show(5, QStringLiteral("quick click")).ok);
    ASSERT_TRUE(test::waitUntil([&] { return !taps.empty(); }));
    EXPECT_EQ(taps, std::vector<QString>{QStringLiteral("quick click")});
    EXPECT_EQ(broughtForward, 1);
}

TEST_F(DbusLocalNotificationsTest, NoNotificationLaunchesTheProgramAndWithoutAServiceShowingFails) {
    const auto launch = test::waitFor(notifications->launchPayload());
    EXPECT_TRUE(launch.ok);
    // A successful answer with an invalid value means that no notification launched the program,
    // as distinct from a failed call.
    EXPECT_FALSE(launch.value.isValid());

    // With nobody owning the service's name, the call gets an error from the bus, and show() has
    // to pass it on with a text.
    service.reset();
    const auto result = show(3, QStringLiteral("nobody sees this"));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
}

} // namespace
} // namespace velorin::host
