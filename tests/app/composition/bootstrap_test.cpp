/*
 * Runs the start-up sequence on a registry of services over fakes and checks the order of its
 * steps, its time limits and what still works after a failing step. A test calls makeRegistry(),
 * makeBootstrap() and runToEnd() in that order, as each uses what the one before has made. The
 * order of the steps is read from the captured log. AutoConnectTest adds a relay and a signed-in
 * user, and LaunchPayloadTest the notification that launched the program.
 */
#include "composition/bootstrap.h"

#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/utils/app_exception.h"
#include "core/utils/async_event.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/contact_dao.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/live_chat_list.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "support/fakes/failing_job_runner.h"
#include "support/fakes/fake_platform.h"
#include "support/log_capture.h"
#include "support/registry/registry_fixture.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// The lines of `log` in the order given, others allowed between them; the
// first missing one is named.
::testing::AssertionResult inOrder(const QStringList &log, const QStringList &expected) {
    // `at` only moves forward, so one pass covers the whole list. With the log a, x, b and the
    // expected a, b it matches a at 0, skips x and matches b at 2. Lines are compared whole, not
    // by their beginning.
    qsizetype at = 0;
    for (const QString &line : expected) {
        while (at < log.size() && log[at] != line) ++at;
        if (at == log.size())
            return ::testing::AssertionFailure() << "missing or out of order: " << line.toStdString() << "\nlog:\n"
                                                 << log.join(QLatin1Char('\n')).toStdString();
        // Steps past the matched line, so a line expected twice needs two occurrences in the log.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

class BootstrapTest : public test::RegistryTest {
protected:
    // Limits far beyond any test unless a test shortens one.
    Bootstrap::Timing timing{.notificationInit = 1h,
                             .launchPayload = 1h,
                             .pushInit = 1h,
                             .foregroundInit = 1h,
                             .foregroundPermissions = 1h,
                             .whole = 1h,
                             .autoConnectContacts = 1h};

    std::unique_ptr<Bootstrap> makeBootstrap() {
        providers->chatOpener().attach(&shell, [this](Contact contact) { openedChats.append(contact.phone); });
        Bootstrap::Pages pages;
        pages.aiResult = [this](std::optional<QString> jobId) {
            openedAiJobs.append(jobId.value_or(QStringLiteral("<none>")));
            return new QWidget;
        };
        return std::make_unique<Bootstrap>(*providers, std::move(pages), timing);
    }

    // Firebase is begun on its own and its pending result is moved into the background run.
    // Returns when that run answers, which can be before the last step if the limit for the whole
    // has passed.
    void runToEnd(Bootstrap &bootstrap) {
        auto firebase = bootstrap.initFirebase();
        test::waitFor(bootstrap.runInBackground(std::move(firebase)));
    }

    test::LogCapture log;
    // Stands for the main shell, which opens the chats.
    QObject shell;
    QStringList openedChats;
    QStringList openedAiJobs;
};

// The failed Firebase line belongs here: a desktop has no push messaging, and the start goes on
// past it.
const QStringList kStepLines = {
    QStringLiteral("[Velorin startup] Initializing Firebase"),
    QStringLiteral("[Velorin startup] Firebase init failed: this desktop has no push messaging"),
    QStringLiteral("[Velorin startup] Running bootstrap"),
    QStringLiteral("[bootstrap] START"),
    QStringLiteral("[bootstrap] Initializing NotificationHelper"),
    QStringLiteral("[bootstrap] Starting CallManager"),
    QStringLiteral("[bootstrap] Initializing PushMessagingService"),
    QStringLiteral("[bootstrap] Starting SyncWorker"),
    QStringLiteral("[bootstrap] Initializing MediaOutbox"),
    QStringLiteral("[bootstrap] Initializing ForegroundWsService"),
    QStringLiteral("[bootstrap] END"),
    QStringLiteral("[Velorin startup] Bootstrap completed"),
};

TEST_F(BootstrapTest, RunsItsStepsInOrderAndBuildsTheMessagingGraph) {
    makeRegistry();
    auto bootstrap = makeBootstrap();
    runToEnd(*bootstrap);
    EXPECT_TRUE(inOrder(log.lines(), kStepLines));
    // Start-up lines carry one of two prefixes, and among them the word "failed" is allowed only
    // where Firebase is named. Failures logged under other prefixes do not count here.
    for (const QString &line : log.lines()) {
        const bool startUpFailure = (line.startsWith(QLatin1String("[Velorin startup]")) ||
                                     line.startsWith(QLatin1String("[bootstrap]"))) &&
                                    line.contains(QLatin1String("failed"));
        EXPECT_TRUE(!startUpFailure || line.contains(QLatin1String("Firebase"))) << line.toStdString();
    }
    // The registry builds its entries on demand, so isBuilt() shows that the bootstrap asked for
    // them.
    EXPECT_TRUE(providers->entries.chatSyncService.isBuilt());
    EXPECT_TRUE(providers->entries.messageRepository.isBuilt());
    EXPECT_TRUE(providers->entries.callManager.isBuilt());
    EXPECT_EQ(localNotifications->initializeCount, 1);
    EXPECT_FALSE(log.contains(QStringLiteral("Performing auto-connect"))) << "nobody is signed in";
}

TEST_F(BootstrapTest, ANotificationSetUpThatNeverAnswersTimesOutAndTheLaterStepsRun) {
    // Only this limit is short. The gate below is never set, so the fake's initialisation would
    // wait for good and the step can end only by its 20 ms.
    timing.notificationInit = 20ms;
    localNotifications->initializeGate = std::make_shared<AsyncEvent>();
    makeRegistry();
    auto bootstrap = makeBootstrap();
    runToEnd(*bootstrap);
    EXPECT_TRUE(inOrder(log.lines(),
                        {QStringLiteral("[bootstrap] Initializing NotificationHelper"),
                         QStringLiteral("[Velorin startup] NotificationHelper.init() failed or timed out: timed out "
                                        "after 20 ms"),
                         QStringLiteral("[bootstrap] Starting CallManager"), QStringLiteral("[bootstrap] END"),
                         QStringLiteral("[Velorin startup] Bootstrap completed")}));
}

TEST_F(BootstrapTest, ABootstrapOverItsLimitSaysSoAndItsRemainingStepsStillRun) {
    // The whole run gets 1 ms while the notification step keeps its hour, so the overall limit is
    // the one that runs out, with that step still waiting at the gate.
    timing.whole = 1ms;
    localNotifications->initializeGate = std::make_shared<AsyncEvent>();
    makeRegistry();
    auto bootstrap = makeBootstrap();
    runToEnd(*bootstrap);
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin startup] Bootstrap TIMED OUT.")));
    EXPECT_FALSE(log.contains(QStringLiteral("[Velorin startup] Bootstrap completed")))
        << "completed is said only when it is";
    EXPECT_FALSE(log.contains(QStringLiteral("[bootstrap] Starting CallManager")));

    // Opening the gate lets the waiting step finish. The remaining steps must then follow in their
    // usual order, with the completed line after them, although runToEnd() has already returned.
    localNotifications->initializeGate->set();
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("[Velorin startup] Bootstrap completed")); }));
    EXPECT_TRUE(inOrder(log.lines(),
                        {QStringLiteral("[Velorin startup] Bootstrap TIMED OUT."),
                         QStringLiteral("[bootstrap] Starting CallManager"),
                         QStringLiteral("[bootstrap] Initializing PushMessagingService"),
                         QStringLiteral("[bootstrap] END"), QStringLiteral("[Velorin startup] Bootstrap completed")}));
}

TEST_F(BootstrapTest, AFailingStepIsLoggedAndTheListenersStillServeTheChatList) {
    makeRegistry();
    // Both builders throw when their entry is asked for, which happens inside the bootstrap. Each
    // failure is logged with its reason, and all the usual step lines must still appear in order.
    providers->entries.messageRepository.overrideBuilder([]() -> std::shared_ptr<DefaultMessageRepository> {
        throw AppException(QStringLiteral("message store broken"));
    });
    providers->entries.chatSyncService.overrideBuilder([]() -> std::shared_ptr<ChatSyncService> {
        throw AppException(QStringLiteral("sync broken"));
    });
    auto bootstrap = makeBootstrap();
    runToEnd(*bootstrap);
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin startup] chatSyncServiceProvider failed: sync broken")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin startup] messageRepositoryProvider failed: message store broken")));
    EXPECT_TRUE(inOrder(log.lines(), kStepLines));

    auto manager = providers->webSocketManager();
    const auto event = nlohmann::ordered_json::parse(R"({"type":"group-created","room":{"id":"group_ab12","name":"Chata"}})");
    // The event is published by hand, without a server. The group can reach the contact store only
    // if the bootstrap attached its listeners despite the two failures; its name, Chata, comes
    // from the frame.
    manager->events()->publishGroupCreated(DecodedFrame(event));
    auto contacts = providers->contactRepository();
    std::optional<Contact> group;
    ASSERT_TRUE(test::waitUntil([&] {
        group = test::waitFor(contacts->getContact(QStringLiteral("group_ab12")));
        return group.has_value();
    }));
    EXPECT_EQ(group->name, QStringLiteral("Chata"));
}

TEST_F(BootstrapTest, EveryOpeningOfTheSocketDrainsTheMediaOutbox) {
    makeRegistry();
    auto bootstrap = makeBootstrap();
    int inits = 0;
    int drains = 0;
    // Set before the run, because init is called during it. The states true, false, true hold two
    // openings and so two drains; the closing between them causes none.
    bootstrap->setMediaOutboxHooks({.init = [&] { ++inits; }, .drainIfPossible = [&] { ++drains; }});
    runToEnd(*bootstrap);
    auto *events = providers->webSocketManager()->events();
    events->publishConnectionState(true);
    events->publishConnectionState(false);
    events->publishConnectionState(true);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(drains, 2);
}

class AutoConnectTest : public BootstrapTest {
protected:
    void SetUp() override {
        BootstrapTest::SetUp();
        ASSERT_TRUE(relay.listen());
        // The endpoint and the account are in place before makeRegistry(), so the services are
        // built with them. The key pair and the contact come after it, as they are stored through
        // those services.
        endpoint = ServerEndpoint::loopback(relay.port());
        preferences->setString(QStringLiteral("phone"), QStringLiteral("420111222333"));
        preferences->setString(QStringLiteral("name"), QStringLiteral("Desk"));
        makeRegistry();
        test::waitFor(providers->encryptionKeyManager()->importKeyPair(CryptoUtils::generateKeyPair()));
        Contact eva;
        eva.phone = QStringLiteral("420999888777");
        eva.name = QStringLiteral("Eva");
        test::waitFor(providers->contactRepository()->upsertContact(eva));
    }

    // The registration the auto-connect made.
    nlohmann::ordered_json registration() {
        auto bootstrap = makeBootstrap();
        runToEnd(*bootstrap);
        // EXPECT and not ASSERT, since GoogleTest's fatal assertions work only in functions that
        // return void.
        EXPECT_TRUE(relay.waitForReceived(QStringLiteral("register")));
        EXPECT_TRUE(test::waitUntil([&] { return providers->webSocketManager()->isOpen(); }));
        const auto registrations = relay.receivedOfType(QStringLiteral("register"));
        // front() on an empty list is undefined, so a registration that never came gives a null
        // JSON value instead.
        return registrations.empty() ? nlohmann::ordered_json() : registrations.front();
    }

    test::RelayServer relay;
};

TEST_F(AutoConnectTest, ASignedInUserIsConnectedWithTheStoredContactsAfterTheBootstrap) {
    const auto frame = registration();
    EXPECT_EQ(frame["phone"], "420111222333");
    // Contacts are sent as bare phone numbers. Eva is the only one stored, so the array has one
    // entry.
    EXPECT_EQ(frame["contacts"], nlohmann::ordered_json::array({"420999888777"}));
    // Started last and not waited for: its first line comes before the end.
    EXPECT_TRUE(inOrder(log.lines(), {QStringLiteral("[bootstrap] Initializing ForegroundWsService"),
                                      QStringLiteral("[bootstrap] Performing auto-connect"),
                                      QStringLiteral("[bootstrap] END")}));
}

TEST_F(AutoConnectTest, AContactListThatCannotBeReadStillConnectsTheUserWithoutContacts) {
    // Only the contact stream gets a job runner that fails, so the chat list cannot be read while
    // other users of the database keep the working one.
    auto failing = std::make_shared<test::FailingJobRunner>(database);
    failing->failing = true;
    auto dao = std::make_shared<ContactDao>(*failing);
    // The list is given the runner and the DAO as plain objects. Its deleter holds shared pointers
    // to both, so they live until the list has been deleted.
    auto unreadable = std::shared_ptr<LiveChatList>(new LiveChatList(*failing, *dao),
                                                    [failing, dao](LiveChatList *list) { delete list; });
    providers->entries.contactsStream.override(unreadable);
    const auto frame = registration();
    // Eva is in the database, so the empty array is the result of the failed read. The failure is
    // logged, and the registration is sent all the same.
    EXPECT_EQ(frame["contacts"], nlohmann::ordered_json::array());
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin startup] Auto-connect failed:")));
    EXPECT_TRUE(log.contains(QStringLiteral("injected failure")));
}

struct LaunchCase {
    const char *name;
    // Empty when no notification launched the program.
    std::optional<QString> payload;
    // The room id expected in the settings after the run; empty when no chat is to be opened.
    std::optional<QString> deepLink;
    // An empty text still counts as a value: the AI page is to open without a job.
    std::optional<QString> aiJob;
};

void PrintTo(const LaunchCase &c, std::ostream *out) {
    *out << c.name;
}

class LaunchPayloadTest : public BootstrapTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchPayloadTest, IsLeftForTheRouter) {
    // Set before the bootstrap runs, as it reads the launch payload during the run. Nothing is
    // opened here: the ids are only left in the settings, to be picked up later.
    localNotifications->launchedWith = GetParam().payload;
    makeRegistry();
    auto bootstrap = makeBootstrap();
    runToEnd(*bootstrap);
    auto settings = providers->uiSettings();
    EXPECT_EQ(settings->pendingDeepLinkRoomId().get(), GetParam().deepLink);
    EXPECT_EQ(settings->pendingAiJobId().get(), GetParam().aiJob);
    // Even a payload that is of no use, such as text that is not JSON, must not leave a line
    // containing the word "launch".
    EXPECT_FALSE(log.contains(QStringLiteral("launch"))) << "ignored without a word";
}

// A room id takes precedence: with both keys in the payload the deep link is x and no AI job is
// left. With aiResult alone the job id is present but empty, and with aiJobId it is j7.
INSTANTIATE_TEST_SUITE_P(
    Payloads, LaunchPayloadTest,
    ::testing::Values(
        LaunchCase{"RoomWinsOverAiResult", QStringLiteral(R"({"roomId":"x","aiResult":true})"), QStringLiteral("x"),
                   std::nullopt},
        LaunchCase{"AiResultWithoutJob", QStringLiteral(R"({"aiResult":true})"), std::nullopt, QString()},
        LaunchCase{"AiResultWithJob", QStringLiteral(R"({"aiResult":true,"aiJobId":"j7"})"), std::nullopt,
                   QStringLiteral("j7")},
        LaunchCase{"NotJson", QStringLiteral("not json"), std::nullopt, std::nullopt},
        LaunchCase{"None", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace velorin
