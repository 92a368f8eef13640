/*
 * Checks the three ways stored data is removed: deleting one chat, wiping all messages and logging
 * out. The tests start from the same two seeded chats, run a removal and compare what is left in
 * the database, the media cache and the preferences. The removals widen from one to the next: the
 * wipe keeps the account's preferences and the identity, while the logout leaves only the theme
 * preference and the contact rows. The last two tests plant files that the cache cannot delete and
 * expect the removal to run to its end all the same.
 */
#include "message_repository_fixture.h"

#include "data/local/daos/crypto_session_dao.h"
#include "data/local/daos/media_outbox_dao.h"
#include "data/local/daos/pending_actions_dao.h"
#include "data/local/tables/media_outbox_table.h"
#include "data/local/tables/pending_action_table.h"
#include "support/log_capture.h"

namespace velorin {
namespace {

using test::kMe;
using test::kPartner;
using test::kStranger;

// Seeds two chats so that each removal has something to take and something that could be taken by
// mistake. The partner's chat has two messages, a queued pin and a media task; the stranger's has
// one message and 4 unread.
class ResetTest : public test::MessageRepositoryTest {
protected:
    void SetUp() override {
        MessageRepositoryTest::SetUp();
        for (const auto &id : {kPartner, kStranger}) addContact(id);
        storeRow(message(QStringLiteral("p1"), kPartner, kPartner, QStringLiteral("one")));
        storeRow(message(QStringLiteral("p2"), kPartner, kMe, QStringLiteral("two"), MessageStatus::read));
        storeRow(message(QStringLiteral("s1"), kStranger, kStranger, QStringLiteral("other chat")));
        // The previews and unread counts need values other than empty and zero, or the later
        // checks for cleared fields would pass on rows nobody touched.
        test::waitFor(contacts->recordLastMessage(kPartner, QStringLiteral("two"), clock->now(), MessageStatus::read, true));
        test::waitFor(contacts->setUnreadCount(kPartner, 1));
        test::waitFor(contacts->recordLastMessage(kStranger, QStringLiteral("other chat"), clock->now()));
        test::waitFor(contacts->setUnreadCount(kStranger, 4));
        test::waitFor(database().pendingActionsDao().insertAction(
            PendingActionEntryCompanion::insert(QStringLiteral("p2"), kPartner, QStringLiteral("pin"), 1, std::nullopt)));
        test::waitFor(database().mediaOutboxDao().insertTask(
            MediaOutboxEntryCompanion::insert(QStringLiteral("task"), kMe, kPartner, 1)));
        // The first three keys are bookkeeping that goes with the messages, so the wipe removes
        // them. The next four belong to the account and go only at logout, and theme outlasts
        // both. The value is the same for all because only the presence of a key is compared.
        for (const char *key : {"lastSeqMapJson", "lastMessageTimestamp", "notifiedMessageIds", "phone", "name",
                                "profilePhoto", "fcmToken", "theme"})
            preferences->setString(QString::fromLatin1(key), QStringLiteral("x"));
    }

    QStringList messageIds() {
        QStringList ids;
        for (const auto &row : test::waitFor(dao().getAllMessages())) ids.append(row.id);
        return ids;
    }
    // Sorted, so that the expected lists do not depend on the order in which the store returns its
    // keys.
    QStringList preferenceKeys() {
        auto keys = preferences->keys();
        keys.sort();
        return keys;
    }
    int queuedActions() { return int(test::waitFor(database().pendingActionsDao().getAllPendingActions()).size()); }
    int outboxTasks() { return int(test::waitFor(database().mediaOutboxDao().getAllPendingTasks()).size()); }
};

TEST_F(ResetTest, DeletingAChatEvictsItsMediaEmptiesItAndSortsItLast) {
    // The second round meets a chat that is already empty. It must not fail, and since the
    // eviction list below holds each id once, it must not evict anything again either. The
    // formatted number has to find the rows stored under kPartner.
    for (int round = 0; round < 2; ++round) test::waitFor(repository->deleteMessagesForContact(QStringLiteral("+420 111 222 333")));
    EXPECT_EQ(messageIds(), QStringList{QStringLiteral("s1")});
    EXPECT_EQ(mediaCache->evictedMessages, (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    const auto chat = *contact(kPartner);
    EXPECT_EQ(chat.unreadCount, 0);
    EXPECT_EQ(chat.lastMessage, QString());
    // Time zero is older than the time of a real message, so a list ordered from the newest puts
    // the emptied chat at its end.
    EXPECT_EQ(chat.lastMessageTime, QDateTime::fromMSecsSinceEpoch(0));
    EXPECT_FALSE(chat.isLastMessageMine);
    EXPECT_EQ(contact(kStranger)->unreadCount, 4) << "other chats keep theirs";
    // The pin for p2 stays queued although its message is gone: deleting a chat leaves the action
    // queue alone, while the wipe and the logout empty it.
    EXPECT_EQ(queuedActions(), 1);
}

TEST_F(ResetTest, TheWipeRemovesEveryMessageQueuedActionMediaSendAndPreviewButKeepsTheContacts) {
    // Read before the wipe, to have a time to compare with afterwards.
    const auto before = *contact(kStranger);
    test::waitFor(repository->nukeAllMessagesAndMedia());
    EXPECT_TRUE(messageIds().isEmpty());
    // The whole cache is cleared with one call here, where deleting a chat evicts message by
    // message.
    EXPECT_EQ(mediaCache->clears, 1);
    EXPECT_EQ(queuedActions(), 0);
    EXPECT_EQ(outboxTasks(), 0);
    // The wipe empties the same preview fields as a chat deletion but not the time. With every
    // chat set to time zero, the list would have nothing left to order by.
    for (const auto &id : {kPartner, kStranger}) {
        const auto chat = *contact(id);
        EXPECT_EQ(chat.unreadCount, 0);
        EXPECT_EQ(chat.lastMessage, QString());
        EXPECT_FALSE(chat.lastMessageStatus.has_value());
        EXPECT_FALSE(chat.isLastMessageMine);
    }
    EXPECT_EQ(contact(kStranger)->lastMessageTime, before.lastMessageTime) << "the chat list keeps its order";
    EXPECT_EQ(preferenceKeys(), (QStringList{QStringLiteral("fcmToken"), QStringLiteral("name"), QStringLiteral("phone"),
                                             QStringLiteral("profilePhoto"), QStringLiteral("theme")}));
    // Compares with the key from before instead of only asking for a pair, which also rules out
    // that the identity was replaced by a new one.
    EXPECT_TRUE(test::waitFor(identityKeys->getOrCreateMyKeyPair()).publicKey == myIdentity.publicKey);
}

TEST_F(ResetTest, LogoutAlsoForgetsTheAccountTheSessionsAndTheIdentity) {
    auto &partner = addDevice(kPartner, QStringLiteral("p1"), partnerIdentity);
    Q_UNUSED(partner);
    // Sealing a key for the partner stores a session under the number and the device id, here
    // kPartner followed by ".p1". The assertion makes sure it exists; without it, the check after
    // the logout could pass on a table that was empty all along.
    test::waitFor(desk->cipher().sealContentKey(CryptoUtils::generateContentKey(), {kPartner}));
    ASSERT_TRUE(test::waitFor(database().cryptoSessionDao().loadSession(kPartner + QStringLiteral(".p1"))).has_value());

    test::waitFor(repository->logout());
    EXPECT_TRUE(messageIds().isEmpty());
    EXPECT_EQ(queuedActions(), 0);
    EXPECT_EQ(outboxTasks(), 0);
    EXPECT_EQ(preferenceKeys(), QStringList{QStringLiteral("theme")});
    EXPECT_FALSE(test::waitFor(database().cryptoSessionDao().loadSession(kPartner + QStringLiteral(".p1"))).has_value());
    // Looks at the field itself, because getOrCreateMyKeyPair hands out a pair and so could not
    // show that none is left.
    EXPECT_FALSE(identityKeys->pair.has_value());
    EXPECT_EQ(int(test::waitFor(database().contactDao().getAllContactsOnce()).size()), 2)
        << "the caller deletes the contacts";
}

// A cached file that cannot be deleted (a file left by another user, a
// folder in its place) must not keep the chat's messages: the deletion goes
// on past it and logs where it stays.
TEST_F(ResetTest, DeletingAChatGoesOnPastCachedFilesThatStayAndLogsThem) {
    test::LogCapture log;
    // Each of the two messages has a file that stays, so the deletion has to collect them over the
    // whole chat: one log line naming 2 files, not one line for each message.
    mediaCache->stuckFilesOf.insert(QStringLiteral("p1"), {QStringLiteral("/cache/p1__0.jpg")});
    mediaCache->stuckFilesOf.insert(QStringLiteral("p2"), {QStringLiteral("/cache/p2__v0.mp4")});
    test::waitFor(repository->deleteMessagesForContact(kPartner));
    EXPECT_EQ(mediaCache->evictedMessages, (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_EQ(messageIds(), QStringList{QStringLiteral("s1")});
    const auto chat = *contact(kPartner);
    EXPECT_EQ(chat.unreadCount, 0);
    EXPECT_EQ(chat.lastMessage, QString());
    EXPECT_EQ(log.count(QStringLiteral("[Velorin media] deleted chat: 2 cached files could not be deleted and stay: "
                                       "/cache/p1__0.jpg, /cache/p2__v0.mp4")),
              1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

// The wipe and the logout go on to their end past cached files that stay,
// and answer which, for the user to be told.
TEST_F(ResetTest, TheWipeAndTheLogoutGoOnPastCachedFilesThatStayAndNameThem) {
    // One way of removing everything, with the preferences it should leave. Both ways answer with
    // the list of files that stayed, so one loop can check them.
    struct Case {
        const char *name;
        std::function<QCoro::Task<QStringList>(DefaultMessageRepository &)> run;
        QStringList preferencesLeft;
    };
    const Case cases[] = {
        {"wipe", [](DefaultMessageRepository &r) { return r.nukeAllMessagesAndMedia(); },
         {QStringLiteral("fcmToken"), QStringLiteral("name"), QStringLiteral("phone"), QStringLiteral("profilePhoto"),
          QStringLiteral("theme")}},
        {"logout", [](DefaultMessageRepository &r) { return r.logout(); }, {QStringLiteral("theme")}},
    };
    // A folder the program may not write keeps every file; the log stays one line.
    QStringList stuck;
    // Twelve files are two more than the log line names: it lists m0 to m9 and ends with "and 2
    // more". The returned list is not shortened and holds all 12.
    for (int i = 0; i < 12; ++i) stuck.append(QStringLiteral("/cache/m%1__0.jpg").arg(i));
    mediaCache->stuckFilesOfAll = stuck;
    // The cases share one repository, so their order counts. The wipe leaves phone, name and the
    // other account keys for the logout to remove; the other way round, the wipe would find only
    // theme and miss its expected list.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that the count of 1 covers this run alone.
        test::LogCapture log;
        EXPECT_EQ(test::waitFor(c.run(*repository)), stuck);
        EXPECT_TRUE(messageIds().isEmpty());
        EXPECT_EQ(queuedActions(), 0);
        EXPECT_EQ(preferenceKeys(), c.preferencesLeft) << "the bookkeeping stayed";
        EXPECT_EQ(log.count(QStringLiteral("[Velorin media] all data deleted: 12 cached files could not be deleted "
                                           "and stay: /cache/m0__0.jpg, /cache/m1__0.jpg, /cache/m2__0.jpg, "
                                           "/cache/m3__0.jpg, /cache/m4__0.jpg, /cache/m5__0.jpg, /cache/m6__0.jpg, "
                                           "/cache/m7__0.jpg, /cache/m8__0.jpg, /cache/m9__0.jpg and 2 more")),
                  1);
    }
    EXPECT_FALSE(identityKeys->pair.has_value()) << "the logout stopped before the identity";
}

} // namespace
} // namespace velorin
