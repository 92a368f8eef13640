/*
 * Tests the list model of a chat against a real database, along with the view and painter that
 * show its rows. A case stores messages through the message DAO, starts a model and waits until it
 * is ready, then changes the store or calls the model and waits for the effect, since reads end
 * asynchronously. Row 0 is the newest message, or the typing row while one is shown. The model
 * keeps a bounded window of the chat plus counts of what lies outside it, so many checks compare
 * rows with ids worked out from the number of messages seeded. The model queries the fixture's
 * database, so its reads must end before the fixture goes.
 */
#include "data/local/daos/message_dao.h"
#include "data/local/sql_connection.h"
#include "data/local/tables/message_table.h"
#include "data/repository/room_message_queries.h"
#include "support/database_fixture.h"
#include "support/fakes/fake_audio_player.h"
#include "support/fakes/fake_media_cache.h"
#include "support/wait_for.h"
#include "ui/chat/bubble/message_bubble.h"
#include "ui/chat/list/message_list_model.h"
#include "ui/chat/list/message_list_view.h"
#include "ui/chat/list/message_row_painter.h"
#include "ui/chat/media/audio_message_item.h"
#include "ui/chat/media/message_media_services.h"
#include "ui/chat/media/playing_voices.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <gtest/gtest.h>

#include <future>

namespace velorin {
namespace {

// Also the sender of the seeded messages, as in a chat with one other person.
const QString kRoom = QStringLiteral("420777123456");

// Gives each case a fresh database, numbered messages and a started model. Message i is one second
// newer than message i - 1, so after seed(n) row r shows message n - 1 - r.
class MessageListModelTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        // The base goes first: the database is made with what it has set up.
        test::DatabaseTest::SetUp();
        database = makeDatabase();
    }

    // Padded to six digits, so that ids sort as text in the same order as their numbers: message 5
    // is m000005.
    static QString idOf(int i) { return QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0')); }

    // The timestamp starts at 1,000,000 ms and grows by 1000 for each step, so entry(-1), at
    // 999,000, is older than anything seed stores.
    MessageEntryCompanion entry(int i, const QString &text = QStringLiteral("hello")) const {
        return MessageEntryCompanion::insert(idOf(i), kRoom, QStringLiteral("420777123456"), text, 1'000'000 + i * 1000);
    }

    // Stores the messages in one insert and waits for it, so a model started afterwards reads them
    // in its first page.
    void seed(int count) {
        QList<MessageEntryCompanion> entries;
        for (int i = 0; i < count; ++i) entries.append(entry(i));
        test::waitFor(database->messageDao().insertMessages(entries));
    }

    // Returns once the first page is in, so that signals a case connects afterwards do not count
    // the opening load. The cache check looks into the fixture's set at the moment it is asked, so
    // a case can change the answers later.
    std::unique_ptr<MessageListModel> start(bool isGroup = false, MessageListModel::Timing timing = {}) {
        auto model = std::make_unique<MessageListModel>(RoomMessageQueries(database->messageDao(), kRoom), isGroup,
                                                        [this](const QString &key) { return cached.contains(key); },
                                                        timing);
        // Attached before start, so it sees the opening load too. It reports through warnings and
        // does not fail the case itself. A second call replaces it, so it then follows the newer
        // model.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        model->start();
        EXPECT_TRUE(test::waitUntil([&] { return model->state() == MessageListModel::State::ready; }));
        return model;
    }

    // Empty where messageAt has no message to give, so a comparison with an id fails instead of
    // reading through null.
    QString idAt(const MessageListModel &model, int row) const {
        const Message *message = model.messageAt(row);
        return message ? message->id : QString();
    }

    // A model is a local of its case and so is destroyed before this.
    std::unique_ptr<AppDatabase> database;
    // Keys are the message id, two colons and the index of the picture, such as m000001::0.
    QSet<QString> cached;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(MessageListModelTest, OpensOnTheNewestPageAndPagesBackWithinItsWindow) {
    seed(1000);
    auto model = start();
    ASSERT_EQ(model->rowCount(), MessageListModel::kPageSize);
    EXPECT_EQ(idAt(*model, 0), idOf(999));
    // With pages of 60, the first holds messages 999 down to 940.
    EXPECT_EQ(idAt(*model, MessageListModel::kPageSize - 1), idOf(1000 - MessageListModel::kPageSize));
    EXPECT_EQ(model->totalCount(), 1000);
    EXPECT_TRUE(model->hasOlder());
    EXPECT_FALSE(model->hasNewer());

    // Paging back never holds more than the window: the newest end is let go.
    for (int page = 0; page < 10; ++page) {
        // Each page is waited for: asked again while one is loading, the model would start no
        // further read and the arithmetic below would be off.
        model->loadOlder();
        ASSERT_TRUE(test::waitUntil([&] { return !model->isLoadingPage(); }));
    }
    EXPECT_EQ(model->rowCount(), MessageListModel::kMaxWindow);
    EXPECT_TRUE(model->hasNewer());
    // 660 read, the newest 300 of them let go again, 340 never read.
    EXPECT_EQ(model->newerOutside(), 300);
    EXPECT_EQ(model->olderOutside(), 340);
    // The window runs from message 699 down to 340, which is 360 rows: 300 newer ones let go and
    // 340 older ones not yet reached.
    EXPECT_EQ(idAt(*model, 0), idOf(699));
    EXPECT_EQ(idAt(*model, model->rowCount() - 1), idOf(1000 - 11 * MessageListModel::kPageSize));

    // And on the way back the older end goes.
    while (model->hasNewer()) {
        // Loops on hasNewer, not on a fixed number of pages, so it ends only when the newest
        // message is back in the window.
        model->loadNewer();
        ASSERT_TRUE(test::waitUntil([&] { return !model->isLoadingPage(); }));
    }
    EXPECT_EQ(idAt(*model, 0), idOf(999));
    EXPECT_LE(model->rowCount(), MessageListModel::kMaxWindow);
}

// A jump far back replaces the window with the page around its message,
// read by key: the same window a read at the message's place from the
// newest gives, half a page of it newer than the message, and the same
// counts of what lies outside it, near either end or between them.
TEST_F(MessageListModelTest, ThePageAroundAMessageIsTheWindowAReadAtItsPlaceGives) {
    constexpr int kMessages = 1000;
    seed(kMessages);
    auto model = start();
    // A snapshot of the whole window as text: its ids in order, the count outside the newer end,
    // and whether more lies at either end. Two snapshots match only if the rows match one by one.
    const auto window = [&] {
        QStringList ids;
        for (int row = 0; row < model->rowCount(); ++row) ids.append(idAt(*model, row));
        return QStringList{ids.join(QLatin1Char(',')), QString::number(model->newerOutside()),
                           QString::number(model->hasNewer()), QString::number(model->hasOlder())};
    };
    const auto settled = [&] { return test::waitUntil([&] { return !model->isLoadingPage(); }); };
    // With half a page being 30, message 500 gives rows 530 down to 471. Near the newest the
    // window stops at 999 and still fills 60 rows; near the oldest it is short: message 5 gives 35
    // down to 0, 36 rows.
    const struct {
        const char *where;
        int target;
        int rows;
        int newest;
    } places[] = {
        {"the middle", 500, MessageListModel::kPageSize, 500 + MessageListModel::kPageSize / 2},
        {"near the newest", kMessages - 10, MessageListModel::kPageSize, kMessages - 1},
        {"the newest", kMessages - 1, MessageListModel::kPageSize, kMessages - 1},
        {"near the oldest", 5, 5 + 1 + MessageListModel::kPageSize / 2, 5 + MessageListModel::kPageSize / 2},
        {"the oldest", 0, 1 + MessageListModel::kPageSize / 2, MessageListModel::kPageSize / 2},
    };
    for (const auto &place : places) {
        // Distance from the newest, counted from zero: message 500 is at 499 and message 999 at 0.
        const qint64 fromNewest = kMessages - 1 - place.target;
        model->loadAround(fromNewest);
        ASSERT_TRUE(settled()) << place.where;
        const auto atPlace = window();
        // Takes the window back to the newest page. Otherwise the read by key would start from the
        // very window it should produce, and would match even if it did nothing.
        model->loadAround(0);
        ASSERT_TRUE(settled()) << place.where;
        model->loadAroundMessage(idOf(place.target), fromNewest);
        ASSERT_TRUE(settled()) << place.where;
        EXPECT_EQ(window(), atPlace) << place.where;
        EXPECT_EQ(model->rowCount(), place.rows) << place.where;
        EXPECT_EQ(idAt(*model, 0), idOf(place.newest)) << place.where;
        // For message 500 the window begins at 530, so 999 - 530 = 469 messages are newer than it.
        EXPECT_EQ(model->newerOutside(), kMessages - 1 - place.newest) << place.where;
        EXPECT_GE(model->rowOfId(idOf(place.target)), 0) << place.where;
    }
}

// A count of a long chat reads all of it: a change counts the window's
// difference at once and leaves the whole count for later, when a change
// older than the window (history arriving) shows too.
TEST_F(MessageListModelTest, TheCountFollowsTheWindowAtOnceAndTheWholeChatAtTheRecount) {
    seed(1000);
    // An hour never passes within the case, so the 1001 below can only come from the change seen
    // in the window.
    auto waiting = start(false, {.recountDelay = std::chrono::hours(1)});
    test::waitFor(database->messageDao().insertMessage(entry(1000, QStringLiteral("new"))));
    ASSERT_TRUE(test::waitUntil([&] { return idAt(*waiting, 0) == idOf(1000); }));
    EXPECT_EQ(waiting->totalCount(), 1001);
    EXPECT_EQ(waiting->recountCount(), 0);

    // Opened after the insert, so it counts 1001 from the start. With no delay its recount follows
    // a change straight away.
    auto recounting = start(false, {.recountDelay = std::chrono::milliseconds(0)});
    ASSERT_EQ(recounting->totalCount(), 1001);
    int windowChanges = 0;
    // Connected after the opening load, so it counts only what the history message causes.
    QObject::connect(recounting.get(), &MessageListModel::windowChanged, [&] { ++windowChanges; });
    // Older than everything stored and far outside the first page: no row changes, and only the
    // recount can find it.
    test::waitFor(database->messageDao().insertMessage(entry(-1, QStringLiteral("from the history"))));
    ASSERT_TRUE(test::waitUntil([&] { return recounting->totalCount() == 1002; }));
    EXPECT_EQ(recounting->recountCount(), 1);
    EXPECT_EQ(recounting->olderOutside(), 1002 - recounting->rowCount());
    EXPECT_EQ(windowChanges, 1) << "the view was not told of the new extent";
    EXPECT_EQ(idAt(*recounting, 0), idOf(1000));
}

TEST_F(MessageListModelTest, FollowsStoredChangesWithRowDiffsAndOneReadEach) {
    seed(100);
    auto model = start();
    // A persistent index moves only when the model announces inserted and removed rows properly,
    // so it shows whether the row kept its identity.
    const QPersistentModelIndex newest = model->index(0);
    // The opening already read the chat, so later checks compare against this number and not
    // against zero.
    const int reads = model->refreshCount();
    int resets = 0;
    int inserted = 0;
    QObject::connect(model.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Adds up rows over all insert signals, so one message announced as two rows would show as 2.
    QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        EXPECT_EQ(first, 0);
        inserted += last - first + 1;
    });

    test::waitFor(database->messageDao().insertMessage(entry(100, QStringLiteral("new"))));
    ASSERT_TRUE(test::waitUntil([&] { return idAt(*model, 0) == idOf(100); }));
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(model->refreshCount(), reads + 1);
    // The old newest row kept its identity one place up.
    EXPECT_EQ(newest.row(), 1);

    // A changed message is one update of its row.
    QList<int> changedRows;
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &first, const QModelIndex &) { changedRows.append(first.row()); });
    test::waitFor(database->messageDao().setReaction(idOf(98), QStringLiteral("eva"), QStringLiteral("👍")));
    ASSERT_TRUE(test::waitUntil([&] { return !changedRows.isEmpty(); }));
    // Message 98 sits at row 2, under 100 and 99. The list also shows that no other row was
    // updated and that this one was updated once.
    EXPECT_EQ(changedRows, QList<int>{2});
    EXPECT_EQ(model->messageAt(2)->reactions.size(), 1);

    // A deleted chat empties the list row by row.
    test::waitFor(database->messageDao().deleteMessagesByChatId(kRoom));
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 0; }));
    // Still none since the model became ready: the emptying came as removed rows, which lets a
    // view keep its place.
    EXPECT_EQ(resets, 0);
}

// The user's new message is a row at once, ahead of its store; the store's
// row takes its place as one row whether the store's read or the store's
// return comes first, and nothing of it is left once the chat lets it go.
TEST_F(MessageListModelTest, AMessageShownAheadOfItsStoreIsOneRowWhicheverOfStoreAndReadComesFirst) {
    // Each pass can seed the same ids again because the one before ended by deleting the chat.
    for (const bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "the store's read comes first" : "the store's return comes first");
        seed(5);
        auto model = start();
        const auto stored = entry(5, QStringLiteral("on its way"));
        Message message;
        message.id = stored.id.value();
        message.roomId = kRoom;
        message.sender = QStringLiteral("420111222333");
        message.text = QStringLiteral("on its way");
        // Shares its id and time with the entry stored later, so both describe one message and
        // sort to the same place.
        message.timestamp = QDateTime::fromMSecsSinceEpoch(stored.timestamp.value());
        message.status = MessageStatus::pending;

        model->showSending(message);
        // Checked without waiting: the five seeded rows and the new one are there as soon as
        // showSending returns.
        ASSERT_EQ(model->rowCount(), 6);
        EXPECT_EQ(idAt(*model, 0), message.id);
        EXPECT_EQ(model->messageAt(0)->text, message.text);
        EXPECT_TRUE(model->isUnstored(message.id));

        if (readFirst) {
            test::waitFor(database->messageDao().insertMessage(stored));
            // The row count is 6 both before and after the store, so it cannot tell when the read
            // has landed; loadedById serves as the sign instead.
            ASSERT_TRUE(test::waitUntil([&] { return model->loadedById(message.id) != nullptr; }));
            EXPECT_EQ(model->rowCount(), 6) << "the stored row came as a second row";
            model->sendingStored(message.id);
        } else {
            // Keeps the database busy until the insert is queued behind this job, so the insert
            // cannot finish while the case is still setting up. The job must wait on another
            // thread than this one, or the gate could not be opened. The shared future lets the
            // job be copied.
            std::promise<void> gate;
            auto held = database->run([released = gate.get_future().share()](SqlConnection &) {
                released.wait();
                return 0;
            });
            auto storing = database->messageDao().insertMessage(stored);
            gate.set_value();
            test::waitFor(std::move(held));
            test::waitFor(std::move(storing));
            // Called straight after the insert returns, before the case has waited for the model
            // to read the stored row.
            model->sendingStored(message.id);
            ASSERT_TRUE(test::waitUntil([&] { return model->loadedById(message.id) != nullptr; }));
            // Lets reads still under way land first, so that a late second row would show in the
            // checks below.
            test::settleDatabase(*database);
        }
        EXPECT_FALSE(model->isUnstored(message.id));
        EXPECT_EQ(model->rowCount(), 6);
        EXPECT_EQ(model->rowOfId(message.id), 0);

        // Deleted later, the row goes: no copy of it was kept beside the chat's.
        test::waitFor(database->messageDao().deleteMessagesByChatId(kRoom));
        ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 0; })) << model->rowCount() << " rows left";
    }
}

TEST_F(MessageListModelTest, AMessageWhoseStoreFailedStaysFailedWithItsTextThroughLaterChanges) {
    seed(3);
    auto model = start();
    Message message;
    message.id = QStringLiteral("unstored");
    message.roomId = kRoom;
    message.text = QStringLiteral("keep me");
    // Newer than the entry stored below, at 1,003,000, so the failed message stays at row 0 and
    // the new one goes beneath it.
    message.timestamp = QDateTime::fromMSecsSinceEpoch(2'000'000);
    message.status = MessageStatus::pending;
    model->showSending(message);
    // The message has to be shown first: this changes the status of the row that showSending made.
    model->sendingFailed(message.id);
    ASSERT_EQ(model->rowOfId(message.id), 0);
    EXPECT_EQ(model->messageAt(0)->status, MessageStatus::failed);

    // Other stored changes read the chat again around it.
    test::waitFor(database->messageDao().insertMessage(entry(3, QStringLiteral("meanwhile"))));
    ASSERT_TRUE(test::waitUntil([&] { return model->loadedById(idOf(3)) != nullptr; }));
    // A further read that dropped the unstored row would otherwise land only after the checks.
    test::settleDatabase(*database);
    // Three seeded, one stored meanwhile and the failed one, which the database does not hold.
    ASSERT_EQ(model->rowCount(), 5);
    ASSERT_EQ(model->rowOfId(message.id), 0);
    EXPECT_EQ(model->messageAt(0)->text, QStringLiteral("keep me"));
    EXPECT_EQ(model->messageAt(0)->status, MessageStatus::failed);
    EXPECT_TRUE(model->isUnstored(message.id));

    // Shown again for a retry, it is the same one row, pending.
    model->showSending(message);
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->messageAt(0)->status, MessageStatus::pending);
}

TEST_F(MessageListModelTest, TypingRowStandsBelowTheNewestWhichKeepsItsRow) {
    seed(3);
    auto model = start();
    // Taken before the typing row comes, so that it can follow the newest message down a row and
    // back.
    const QPersistentModelIndex newest = model->index(0);
    model->setPeerTyping(true);
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_TRUE(model->isTypingRow(0));
    // The typing row has a key of its own; messages use a prefix before their id. A known prefix
    // with an unknown id and a key of neither kind both give -1.
    EXPECT_EQ(model->rowOfKey(MessageListModel::kTypingKey), 0);
    EXPECT_EQ(model->rowOfKey(QStringLiteral("msg_container_") + idOf(2)), 1);
    // Three messages and the typing row: the oldest message is last, at row 3.
    EXPECT_EQ(model->rowOfKey(QStringLiteral("msg_container_") + idOf(0)), 3);
    EXPECT_EQ(model->rowOfKey(QStringLiteral("msg_container_nope")), -1);
    EXPECT_EQ(model->rowOfKey(QStringLiteral("other")), -1);
    EXPECT_EQ(newest.row(), 1);
    model->setPeerTyping(false);
    EXPECT_EQ(model->rowOfKey(MessageListModel::kTypingKey), -1);
    EXPECT_EQ(model->rowOfKey(QStringLiteral("msg_container_") + idOf(2)), 0);
    // Back at 0 without a new lookup, so the typing row was removed as a row and the list was not
    // reset.
    EXPECT_EQ(newest.row(), 0);
}

TEST_F(MessageListModelTest, MediaGoneFromThisDeviceHidesTheRowUntilCachedAgain) {
    auto photo = entry(1, QStringLiteral("📷 Fotka"));
    photo.imageUrl = QStringLiteral("https://x/p.jpg");
    test::waitFor(database->messageDao().insertMessages({entry(0), photo}));
    auto model = start();
    // The photo has a URL but nothing cached, so in a one-to-one chat its row is left out and the
    // older text message becomes row 0.
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(idAt(*model, 0), idOf(0));
    // Hidden but loaded: a quote of it still finds it.
    ASSERT_NE(model->loadedById(idOf(1)), nullptr);

    cached.insert(idOf(1) + QStringLiteral("::0"));
    // Changing the set tells the model nothing; this call makes it ask again which media are here,
    // and the rows have changed when it returns.
    model->mediaChanged();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(idAt(*model, 0), idOf(1));

    // The same chat opened as a group: the photo's row stays even after the cache is emptied.
    auto group = start(true);
    cached.clear();
    group->mediaChanged();
    EXPECT_EQ(group->rowCount(), 2);
}

// The view asks for older messages on every step of a scroll, long before
// the page it asked for first arrives.
TEST_F(MessageListModelTest, OlderPagesAskedForTwiceBeforeTheFirstArrivesAreReadOnce) {
    seed(300);
    auto model = start();
    int pages = 0;
    QObject::connect(model.get(), &MessageListModel::windowChanged, [&] { ++pages; });
    // Two calls with no events in between, so the second one finds the first page still loading.
    model->loadOlder();
    model->loadOlder();
    ASSERT_TRUE(test::waitUntil([&] { return !model->isLoadingPage(); }));
    // The database answers in order: a second read, had one started, has
    // landed once reads asked for after each of its steps are answered.
    for (int step = 0; step < 3; ++step) test::waitFor(database->messageDao().getLastMessage(kRoom));
    QCoreApplication::processEvents();
    EXPECT_EQ(pages, 1) << "the older page was read twice";
    ASSERT_EQ(model->rowCount(), 2 * MessageListModel::kPageSize);
    // A set drops duplicates, so a smaller size than the row count means some message fills two
    // rows.
    QSet<QString> ids;
    for (int row = 0; row < model->rowCount(); ++row) ids.insert(idAt(*model, row));
    EXPECT_EQ(ids.size(), model->rowCount()) << "a message is shown twice";
    EXPECT_EQ(idAt(*model, model->rowCount() - 1), idOf(300 - 2 * MessageListModel::kPageSize));
    // Two pages are messages 299 down to 180, which leaves 0 to 179 outside: 180 of them.
    EXPECT_EQ(model->olderOutside(), 300 - 2 * MessageListModel::kPageSize);
}

// A reply names a message anywhere in the chat; the window holds only the
// newest few hundred.
TEST_F(MessageListModelTest, QuotesOutsideTheWindowAreReadWithThePageAndFollowChanges) {
    seed(1000);
    QList<MessageEntryCompanion> replies;
    // The replies get times from 2,001,000 up, later than the last seeded message at 1,999,000, so
    // they are the top four rows with the last case at row 0.
    const struct {
        const char *id;
        QString replyTo;
    } cases[] = {
        {"to-old", idOf(500)},                      // the 500th-newest
        {"to-window", idOf(990)},                   // in the window
        {"to-nothing", QStringLiteral("no-such")},  // gone
        {"to-other-chat", QStringLiteral("elsewhere")},
    };
    // Really stored, but in another room: a lookup by id alone would find it, and only one bound
    // to the room gives no quote.
    auto other = MessageEntryCompanion::insert(QStringLiteral("elsewhere"), QStringLiteral("420555000111"),
                                               QStringLiteral("420555000111"), QStringLiteral("private"), 5);
    replies.append(other);
    int at = 0;
    for (const auto &c : cases) {
        auto reply = MessageEntryCompanion::insert(QString::fromLatin1(c.id), kRoom, kRoom, QStringLiteral("re"),
                                                   2'000'000 + ++at * 1000);
        reply.replyToId = std::optional<QString>(c.replyTo);
        replies.append(reply);
    }
    test::waitFor(database->messageDao().insertMessages(replies));

    auto model = start();
    // Gives the same marker when the reply has no row and when its quote is not found, so the
    // cases that expect a text also show that replies do have rows.
    const auto quoteOf = [&](const char *id) -> QString {
        const int row = model->rowOfId(QString::fromLatin1(id));
        const Message *quoted = row < 0 ? nullptr : model->quotedBy(*model->messageAt(row));
        return quoted ? quoted->text : QStringLiteral("<none>");
    };
    // Ready means read: the first paint already has them.
    EXPECT_EQ(quoteOf("to-old"), QStringLiteral("hello"));
    EXPECT_EQ(quoteOf("to-window"), QStringLiteral("hello"));
    EXPECT_EQ(quoteOf("to-nothing"), QStringLiteral("<none>"));
    EXPECT_EQ(quoteOf("to-other-chat"), QStringLiteral("<none>")) << "another chat's message was quoted here";

    QList<int> changedRows;
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &first, const QModelIndex &) { changedRows.append(first.row()); });
    test::waitFor(database->messageDao().updateText(idOf(500), QStringLiteral("edited long ago"), true));
    ASSERT_TRUE(test::waitUntil([&] { return quoteOf("to-old") == QStringLiteral("edited long ago"); }));
    // The edited message has no row of its own. The one update goes to the reply that quotes it,
    // at row 3 beneath the three later replies.
    EXPECT_EQ(changedRows, QList<int>{model->rowOfId(QStringLiteral("to-old"))}) << "the quoting row was not updated";
}

// Rows keep their views only near the screen; a voice message that plays
// goes on playing while its row is far away, and its row shows it back.
TEST_F(MessageListModelTest, AVoiceMessagePlaysOnWhileItsRowIsFarAway) {
    seed(200);
    // The newest message, so its row is on screen when the view opens at the newest end.
    auto voice = entry(200, QString());
    voice.audioUrl = std::optional<QString>(QStringLiteral("https://chat.velorin.app/files/voice"));
    test::waitFor(database->messageDao().insertMessage(voice));
    auto model = start(true);

    test::FakeAudioPlayer *player = nullptr;
    auto media = std::make_shared<MessageMediaServices>();
    media->isGroup = true;
    auto cache = std::make_shared<test::FakeMediaCache>();
    QFile recording(tempPath(QStringLiteral("voice.m4a")));
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    // The recording is in the cache before the view is made, so the voice message has a local file
    // to play.
    cache->putFile(idOf(200), recording.fileName());
    media->mediaCache = cache;
    // The caller owns the player; the raw pointer only lets the case send signals and see the
    // calls made on it.
    media->makeAudioPlayer = [&player]() -> std::unique_ptr<AudioPlayer> {
        auto made = std::make_unique<test::FakeAudioPlayer>();
        player = made.get();
        return made;
    };
    // Shared through the services and not held by a row, so it outlasts the view of the message.
    media->playingVoices = std::make_shared<PlayingVoices>();
    BubbleContext context;
    context.isGroup = true;
    context.windowWidth = 600;
    context.media = media;
    // Declared before the view, so the view that uses it as delegate is destroyed first.
    MessageRowPainter painter(*model, context, BubbleActions{}, QStringLiteral("420111222333"));
    MessageListView view;
    view.setModel(model.get());
    view.setDelegate(&painter);
    view.resize(600, 500);
    view.show();
    view.layoutNow();
    // Looks the item up afresh each time, since the one found before may have been deleted and
    // another made for the same row.
    const auto voiceView = [&] { return view.viewport()->findChild<AudioMessageItem *>(); };
    ASSERT_NE(voiceView(), nullptr);
    voiceView()->togglePlay();
    ASSERT_TRUE(test::waitUntil([&] { return player && player->calls == QStringList{QStringLiteral("play")}; }));
    // Turns null when the player is deleted, which the raw pointer would not show.
    const QPointer<test::FakeAudioPlayer> playing(player);
    // The fake does not move on its own: the case reports playing, a length of 90 seconds and a
    // position of 10.
    Q_EMIT player->stateChanged(true, false);
    Q_EMIT player->durationChanged(std::chrono::seconds(90));
    Q_EMIT player->positionChanged(std::chrono::seconds(10));

    // Twenty viewport heights away, well past the rows near the screen that keep their views.
    view.jumpTo(20 * view.viewport()->height());
    // Views given up with deleteLater go only when this event is delivered, and no event loop runs
    // here to do it. Without this the lookup below could still find the old item.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(voiceView(), nullptr) << "the row far away kept its view";
    ASSERT_FALSE(playing.isNull()) << "the player went with its row";
    // Sent while the message has no item at all, so the new one can know of 25 seconds only from
    // what outlived the row.
    Q_EMIT player->positionChanged(std::chrono::seconds(25));

    view.jumpTo(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *back = voiceView();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isPlaying()) << "the button shows play";
    EXPECT_EQ(back->position(), std::chrono::seconds(25));
    EXPECT_EQ(back->duration(), std::chrono::seconds(90));
    // The jumps asked for pages: their reads end before the database they
    // read from goes with the fixture.
    EXPECT_TRUE(test::waitUntil([&] { return !model->isLoadingPage(); }));
}

// The typing row's photo can arrive before the next paint lays the new row out.
TEST_F(MessageListModelTest, ARowRepaintedBeforeTheViewPlacedItWaitsForTheLayout) {
    auto model = start();
    MessageRowPainter painter(*model, BubbleContext{}, BubbleActions{}, QStringLiteral("420111222333"));
    MessageListView view;
    view.setModel(model.get());
    view.setDelegate(&painter);
    view.resize(600, 500);
    // Lays out the empty list, so the view is settled before the typing row arrives.
    view.layoutNow();
    model->setPeerTyping(true);
    // No layout is asked for between the new row and this call, so the painter is told to repaint
    // a row the view has not placed yet.
    painter.repaintRow(MessageListModel::kTypingKey);
    EXPECT_TRUE(view.rowRect(0).has_value()) << "the typing row was not laid out";
}

TEST_F(MessageListModelTest, EmptyChatIsReadyWithNoRows) {
    // Nothing is seeded: start itself checks that the model becomes ready with no message to wait
    // for.
    auto model = start();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(model->hasOlder());
}

} // namespace
} // namespace velorin
