/*
 * Checks how the registry builds, shares, replaces and tears down the application's long-lived
 * objects. Most tests call makeRegistry, then read entries through `providers`; a builder or value
 * has to be overridden before the entry's first read, since that read fixes the outcome, even a
 * failed one. Per-room subscriptions live by their watchers instead and go one event loop turn
 * after the last one. Resetting `providers` is the teardown, which the last registry tests observe
 * through deleters and weak pointers.
 */
#include "composition/providers/providers.h"

#include "composition/providers/provider_entry.h"
#include "core/avatar/avatar_store.h"
#include "core/utils/app_exception.h"
#include "core/utils/async.h"
#include "core/utils/async_event.h"
#include "data/local/live_query.h"
#include "data/repository/default_contact_repository.h"
#include "data/services/active_sends_tracker.h"
#include "data/services/custom_keyboard_target.h"
#include "infra/sync/chat_sync_service.h"
#include "infra/websocket/websocket_manager.h"
#include "state/share_notifier.h"
#include "support/registry/registry_fixture.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

namespace velorin {
namespace {




// Lets the turn that releases dropped per-room values happen.
void turnEventLoop() {
    // Delivers what is already posted, then handles whatever else is ready without waiting for
    // later events.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Returns the text of an AppException and lets other exceptions escape and fail the test. The
// fixed result for a read that succeeds keeps it from passing as an expected message.
QString messageOf(const std::function<void()> &read) {
    try {
        read();
    } catch (const AppException &failure) {
        return failure.message();
    }
    return QStringLiteral("<no failure>");
}

class ProvidersTest : public test::RegistryTest {};

TEST_F(ProvidersTest, WatchersOfOneRoomShareOneSubscriptionUntilTheTurnAfterTheLastLetsGo) {
    makeRegistry();
    auto first = providers->messagesStream(QStringLiteral("420111"));
    auto second = providers->messagesStream(QStringLiteral("420111"));
    auto otherRoom = providers->messagesStream(QStringLiteral("420222"));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first.get(), otherRoom.get());

    // A QPointer turns null when the object is destroyed and does not keep it alive, so it can
    // watch the release without being a watcher itself.
    QPointer<QObject> subscription(first.get());
    first.reset();
    turnEventLoop();
    EXPECT_FALSE(subscription.isNull()) << "the second watcher still holds it";

    second.reset();
    EXPECT_FALSE(subscription.isNull()) << "released only at the next turn";
    turnEventLoop();
    EXPECT_TRUE(subscription.isNull());

    auto again = providers->messagesStream(QStringLiteral("420111"));
    ASSERT_TRUE(again);
    EXPECT_NE(static_cast<QObject *>(again.get()), subscription.data());
}

TEST_F(ProvidersTest, AWatchWithinTheReleaseTurnKeepsTheSubscription) {
    makeRegistry();
    auto watched = providers->lastMessage(QStringLiteral("group_ab12"));
    QPointer<QObject> subscription(watched.get());
    watched.reset();
    // Asked for again before the event loop turns, while the release is still pending; the turn
    // that follows must then leave the object alone.
    auto rewatched = providers->lastMessage(QStringLiteral("group_ab12"));
    turnEventLoop();
    EXPECT_FALSE(subscription.isNull());
    EXPECT_EQ(static_cast<QObject *>(rewatched.get()), subscription.data());
}

TEST_F(ProvidersTest, AFailingBuilderRaisesTheSameErrorAtEveryReadWithoutBuildingAgain) {
    makeRegistry();
    int builds = 0;
    // The build number goes into the message, so a second build would read "sync store broken 2"
    // and differ from the first read.
    providers->entries.chatSyncService.overrideBuilder([&builds]() -> std::shared_ptr<ChatSyncService> {
        ++builds;
        throw AppException(QStringLiteral("sync store broken %1").arg(builds));
    });
    const QString firstRead = messageOf([&] { providers->chatSyncService(); });
    const QString secondRead = messageOf([&] { providers->chatSyncService(); });
    EXPECT_EQ(firstRead, QStringLiteral("sync store broken 1"));
    EXPECT_EQ(secondRead, firstRead);
    EXPECT_EQ(builds, 1);
}

TEST_F(ProvidersTest, ReadingPreferencesBeforeTheStartUpProvidesThemFailsClearlyAndSoDoesEveryEntryOnThem) {
    // Passing false leaves the preferences unprovided, the state before start-up has loaded them.
    makeRegistry(false);
    const QString direct = messageOf([&] { providers->sharedPreferences(); });
    EXPECT_TRUE(direct.contains(QLatin1String("sharedPreferencesProvider"))) << direct.toStdString();
    EXPECT_TRUE(direct.contains(QLatin1String("loadStartupOverrides"))) << direct.toStdString();
    EXPECT_TRUE(direct.contains(QLatin1String("before the UI is started"))) << direct.toStdString();
    // Entries built on the preferences must pass the error on unchanged, so the reader sees the
    // root cause whichever entry was asked for.
    EXPECT_EQ(messageOf([&] { providers->uiSettings(); }), direct);
    EXPECT_EQ(messageOf([&] { providers->webSocketManager(); }), direct);
}

TEST_F(ProvidersTest, AnOverrideAfterTheFirstReadIsRefused) {
    makeRegistry();
    auto state = providers->appScreenState();
    // The entry was already read, so the override throws, and the next line checks that the value
    // handed out earlier is still the one in place.
    EXPECT_THROW(providers->entries.appScreenState.override(nullptr), AppException);
    EXPECT_EQ(providers->appScreenState(), state);
}

TEST_F(ProvidersTest, AnEntryThatReadsItselfWhileBuildingFailsInsteadOfLooping) {
    makeRegistry();
    // The builder reads the very entry it is building. The nested read has to throw, or the calls
    // would recurse until the stack ran out; its error then comes out through the outer read.
    providers->entries.share.overrideBuilder([this] { return providers->share(); });
    EXPECT_TRUE(messageOf([&] { providers->share(); }).contains(QLatin1String("depends on itself")));
}

TEST_F(ProvidersTest, EachServiceIsBuiltOnceAndTheManagerIsSharedByItsUsers) {
    makeRegistry();
    auto repository = providers->messageRepository();
    EXPECT_EQ(providers->messageRepository(), repository);
    auto sync = providers->chatSyncService();
    auto manager = providers->webSocketManager();
    EXPECT_EQ(providers->webSocketManager(), manager);
    // Read again after the manager, so fetching the manager must not have replaced the sync
    // service.
    EXPECT_EQ(providers->chatSyncService(), sync);
}

TEST_F(ProvidersTest, SavingAnAvatarKeepsTheOneChatSyncService) {
    makeRegistry();
    // Holding this pointer also keeps the address from being reused, so equality below means the
    // same object and not a rebuilt one.
    auto sync = providers->chatSyncService();
    const AvatarConfig avatar;
    test::waitFor(providers->avatarStore()->save(avatar));
    EXPECT_EQ(providers->chatSyncService(), sync);
}

TEST_F(ProvidersTest, ContactByPhoneFollowsTheContactListAndIsNoneBeforeIt) {
    makeRegistry();
    const auto &eva = providers->contactByPhone(QStringLiteral("420123456789"));
    EXPECT_FALSE(eva.get().has_value());
    Contact contact;
    contact.phone = QStringLiteral("420123456789");
    contact.name = QStringLiteral("Eva");
    test::waitFor(providers->contactRepository()->upsertContact(contact));
    // The finished write does not mean that the watched contact list has already delivered its new
    // content, so the value is polled for.
    ASSERT_TRUE(test::waitUntil([&] { return eva.get().has_value(); }));
    EXPECT_EQ(eva.get()->name, QStringLiteral("Eva"));
    // The same phone gives the same state object, which is why a reference taken before the
    // contact existed sees it arrive.
    EXPECT_EQ(&providers->contactByPhone(QStringLiteral("420123456789")), &eva);
    EXPECT_FALSE(providers->contactByPhone(QStringLiteral("420999")).get().has_value());
}

// A value that adds its name to `destroyed` when it goes.
template <typename T>
std::shared_ptr<T> namedAtDestruction(std::vector<std::string> &destroyed, const char *name) {
    // The deleter holds a reference to `destroyed`, so the vector must outlive the last copy of
    // the pointer.
    return std::shared_ptr<T>(new T, [&destroyed, name](T *value) {
        destroyed.emplace_back(name);
        delete value;
    });
}

// The build order differs from the order the entries are declared in, so
// only the teardown can give the order they go in.
TEST_F(ProvidersTest, TeardownTakesTheEntriesDownInReverseBuildOrder) {
    makeRegistry();
    std::vector<std::string> destroyed;
    providers->entries.share.overrideBuilder([&] { return namedAtDestruction<ShareNotifier>(destroyed, "share"); });
    providers->entries.customKeyboardTarget.overrideBuilder(
        [&] { return namedAtDestruction<CustomKeyboardTarget>(destroyed, "keyboard"); });
    providers->entries.activeSends.overrideBuilder(
        [&] { return namedAtDestruction<ActiveSendsTracker>(destroyed, "sends"); });
    // Built as sends, share, keyboard, so they must go as keyboard, share, sends. The returned
    // pointers are dropped at once; one kept here would delay its deleter past the teardown.
    providers->activeSends();
    providers->share();
    providers->customKeyboardTarget();
    providers.reset();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"keyboard", "share", "sends"}));
}

// Takes the pointer by value: the coroutine frame keeps its own copy, so the event exists for as
// long as the wait is suspended.
QCoro::Task<void> untilSet(std::shared_ptr<AsyncEvent> gate) {
    co_await gate->wait();
}

// Work a service left running is let end while what it waits for is still
// there, instead of staying suspended with what it holds for good.
TEST_F(ProvidersTest, TeardownLetsTheWorkServicesStartedEnd) {
    makeRegistry();
    auto sends = providers->activeSends();
    const std::weak_ptr<ActiveSendsTracker> watched = sends;
    auto gate = std::make_shared<AsyncEvent>();
    detachHolding(sends, untilSet(gate), "[test tag]");
    // From here only the registry and the detached work can keep the tracker alive.
    sends.reset();
    // Fires only once an event loop runs, and nothing turns it before the reset. The gate
    // therefore opens only if the teardown itself processes events.
    QTimer::singleShot(0, [gate] { gate->set(); });
    providers.reset();
    // Expired only when the registry's reference and the one held by the detached work are both
    // gone.
    EXPECT_TRUE(watched.expired());
}

TEST(ProviderEntryTest, AnOverriddenValueIsReadWithoutBuilding) {
    int builds = 0;
    ProviderEntry<int> entry("numberProvider", [&builds] {
        ++builds;
        return std::make_shared<int>(1);
    });
    // The override comes before the first read and differs from what the builder would give, so
    // reading 7 with a build count of 0 shows the builder was skipped.
    entry.override(std::make_shared<int>(7));
    EXPECT_EQ(*entry.read(), 7);
    EXPECT_EQ(builds, 0);
}

} // namespace
} // namespace velorin
