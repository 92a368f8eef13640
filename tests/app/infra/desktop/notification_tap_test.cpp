/*
 * Checks where a notification payload leads, along two paths: LaunchTargets::fromPayload for a
 * program started by the notification, and NotificationTapHandler for a tap while it runs. Both
 * read the same JSON keys, and a room takes precedence over an AI result. A tap on a room cancels
 * that room's notification, looks the contact up asynchronously and opens the chat only if the
 * contact is found. Payloads that cannot be used lead nowhere, without an error.
 */
#include "infra/desktop/notification_helper.h"
#include "infra/desktop/notification_route.h"
#include "infra/desktop/notification_tap_handler.h"

#include "models/contact.h"
#include "support/fakes/fake_contact_repository.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fixed_locale.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// A payload and what it leaves for the router when it launched the program.
struct LaunchCase {
    const char *name;
    QString payload;
    std::optional<QString> deepLinkRoomId;
    // Two kinds of nothing are kept apart: nullopt means that there is no AI result to open, an
    // empty string that there is one but its job was not named.
    std::optional<QString> aiJobId;
};

class LaunchPayload : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchPayload, LeavesADeepLinkOrAnAiJobOrNothing) {
    const auto targets = LaunchTargets::fromPayload(GetParam().payload);
    EXPECT_EQ(targets.deepLinkRoomId, GetParam().deepLinkRoomId);
    EXPECT_EQ(targets.aiJobId, GetParam().aiJobId);
}

// A null roomId counts as absent and lets the AI result through, but one of the wrong type, such
// as 5, voids the whole payload. aiResult has to be the JSON value true, so the text "true" does
// not count, and a job id that is not text cancels the AI result as well.
INSTANTIATE_TEST_SUITE_P(
    NotificationRoute, LaunchPayload,
    ::testing::Values(
        LaunchCase{"RoomWinsOverAiResult", QStringLiteral(R"({"roomId":"x","aiResult":true})"), QStringLiteral("x"), {}},
        LaunchCase{"AiResultWithoutJob", QStringLiteral(R"({"aiResult":true})"), {}, QString()},
        LaunchCase{"AiResultWithJob", QStringLiteral(R"({"aiResult":true,"aiJobId":"j1"})"), {}, QStringLiteral("j1")},
        LaunchCase{"NullRoomIsAbsent", QStringLiteral(R"({"roomId":null,"aiResult":true})"), {}, QString()},
        LaunchCase{"NotJson", QStringLiteral("not json"), {}, {}},
        LaunchCase{"Empty", QString(), {}, {}},
        LaunchCase{"NotAnObject", QStringLiteral(R"(["roomId","x"])"), {}, {}},
        LaunchCase{"RoomOfAnotherKind", QStringLiteral(R"({"roomId":5,"aiResult":true})"), {}, {}},
        LaunchCase{"AiResultAsText", QStringLiteral(R"({"aiResult":"true"})"), {}, {}},
        LaunchCase{"AiResultFalse", QStringLiteral(R"({"aiResult":false,"aiJobId":"j1"})"), {}, {}},
        LaunchCase{"JobOfAnotherKind", QStringLiteral(R"({"aiResult":true,"aiJobId":7})"), {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

class NotificationTap : public ::testing::Test {
protected:
    // The actions only record what would be opened. The handler is built in the body, after the
    // helper and contacts it receives have been initialised.
    NotificationTap() {
        NotificationTapHandler::Actions actions;
        actions.openChat = [this](Contact contact) { openedChats.append(contact.phone); };
        actions.openAiResult = [this](std::optional<QString> jobId) { openedAiJobs.push_back(jobId); };
        handler = std::make_unique<NotificationTapHandler>(helper, contacts, std::move(actions));
    }

    // The tap's background work has ended once the contact was looked up:
    // what it opens follows the answer at once.
    void tapAndSettle(const QString &payload, int lookups) {
        handler->onTap(payload);
        // The count is compared with all lookups recorded so far, not with those of this tap
        // alone. With 0 there is no lookup to wait for.
        ASSERT_TRUE(test::processEventsUntil([&] { return contacts->lookedUp.size() == lookups; }));
    }

    std::shared_ptr<test::FakeLocalNotifications> plugin = std::make_shared<test::FakeLocalNotifications>();
    // Shares the fake plugin with the fixture, so a cancellation made by the handler appears in
    // plugin->calls. init is not called, and cancelling works without it.
    std::shared_ptr<NotificationHelper> helper = std::make_shared<NotificationHelper>(
        plugin, std::make_shared<test::FixedLocale>(QLocale(QLocale::English)));
    std::shared_ptr<test::FakeContactRepository> contacts = std::make_shared<test::FakeContactRepository>();
    std::unique_ptr<NotificationTapHandler> handler;
    QStringList openedChats;
    std::vector<std::optional<QString>> openedAiJobs;
};

TEST_F(NotificationTap, ATapForAnUnknownRoomCancelsItsNotificationAndOpensNothing) {
    tapAndSettle(QStringLiteral(R"({"roomId":"420777000111","messageId":"m"})"), 1);
    // Comparing the full list shows that the cancellation is the only platform call, and that it
    // happens although no contact was found.
    EXPECT_EQ(plugin->calls,
              QStringList{QStringLiteral("cancel %1").arg(NotificationHelper::roomHash(QStringLiteral("420777000111")))});
    EXPECT_TRUE(openedChats.isEmpty());
    EXPECT_TRUE(openedAiJobs.empty());
}

TEST_F(NotificationTap, ATapForAStoredRoomOpensItsChat) {
    Contact group;
    // The roomId of the payload is matched against this field, which for a group holds the group
    // id.
    group.phone = QStringLiteral("group_a1");
    group.isGroup = true;
    contacts->store(group);
    // The payload also carries aiResult, to show that a tap follows the same precedence as a
    // launch: the room wins.
    tapAndSettle(QStringLiteral(R"({"roomId":"group_a1","aiResult":true})"), 1);
    EXPECT_EQ(openedChats, QStringList{QStringLiteral("group_a1")});
    EXPECT_EQ(contacts->lookedUp, QStringList{QStringLiteral("group_a1")});
    EXPECT_TRUE(openedAiJobs.empty());
}

TEST_F(NotificationTap, TheAiNotificationOpensItsResultWithTheJobWhenNamed) {
    tapAndSettle(QStringLiteral(R"({"aiResult":true})"), 0);
    tapAndSettle(QStringLiteral(R"({"aiResult":true,"aiJobId":"j2"})"), 0);
    ASSERT_EQ(openedAiJobs.size(), 2u);
    // A tap reports an unnamed job as nullopt, whereas LaunchTargets uses an empty string for the
    // same case.
    EXPECT_EQ(openedAiJobs[0], std::nullopt);
    EXPECT_EQ(openedAiJobs[1], QStringLiteral("j2"));
}

TEST_F(NotificationTap, APayloadThatLeadsNowhereDoesNothing) {
    // These stand for text that is not JSON, an empty payload, and a valid object with neither a
    // room nor an AI result.
    for (const auto &payload : {QStringLiteral("not json"), QString(), QStringLiteral(R"({"messageId":"m"})")})
        tapAndSettle(payload, 0);
    EXPECT_TRUE(plugin->calls.isEmpty());
    EXPECT_TRUE(openedChats.isEmpty());
    EXPECT_TRUE(openedAiJobs.empty());
}

} // namespace
} // namespace velorin
