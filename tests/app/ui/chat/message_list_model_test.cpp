#include "data/local/daos/message_dao.h"
#include "data/local/tables/message_table.h"
#include "data/repository/room_message_queries.h"
#include "support/database_fixture.h"
#include "support/wait_for.h"
#include "ui/chat/list/message_list_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSet>
#include <gtest/gtest.h>

namespace velorin {
namespace {

const QString kRoom = QStringLiteral("420777123456");

class MessageListModelTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase();
    }

    static QString idOf(int i) { return QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0')); }

    MessageEntryCompanion entry(int i, const QString &text = QStringLiteral("hello")) const {
        return MessageEntryCompanion::insert(idOf(i), kRoom, QStringLiteral("420777123456"), text, 1'000'000 + i * 1000);
    }

    void seed(int count) {
        QList<MessageEntryCompanion> entries;
        for (int i = 0; i < count; ++i) entries.append(entry(i));
        test::waitFor(database->messageDao().insertMessages(entries));
    }

    std::unique_ptr<MessageListModel> start(bool isGroup = false, MessageListModel::Timing timing = {}) {
        auto model = std::make_unique<MessageListModel>(RoomMessageQueries(database->messageDao(), kRoom), isGroup,
                                                        [this](const QString &key) { return cached.contains(key); },
                                                        timing);
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        model->start();
        EXPECT_TRUE(test::waitUntil([&] { return model->state() == MessageListModel::State::ready; }));
        return model;
    }

    QString idAt(const MessageListModel &model, int row) const {
        const Message *message = model.messageAt(row);
        return message ? message->id : QString();
    }

    std::unique_ptr<AppDatabase> database;
    QSet<QString> cached;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(MessageListModelTest, OpensOnTheNewestPageAndPagesBackWithinItsWindow) {
    seed(1000);
    auto model = start();
    ASSERT_EQ(model->rowCount(), MessageListModel::kPageSize);
    EXPECT_EQ(idAt(*model, 0), idOf(999));
    EXPECT_EQ(idAt(*model, MessageListModel::kPageSize - 1), idOf(1000 - MessageListModel::kPageSize));
    EXPECT_EQ(model->totalCount(), 1000);
    EXPECT_TRUE(model->hasOlder());
    EXPECT_FALSE(model->hasNewer());

    // Paging back never holds more than the window: the newest end is let go.
    for (int page = 0; page < 10; ++page) {
        model->loadOlder();
        ASSERT_TRUE(test::waitUntil([&] { return !model->isLoadingPage(); }));
    }
    EXPECT_EQ(model->rowCount(), MessageListModel::kMaxWindow);
    EXPECT_TRUE(model->hasNewer());
    EXPECT_EQ(model->newerOutside() + model->rowCount() + model->olderOutside(), 1000);
    EXPECT_EQ(idAt(*model, model->rowCount() - 1), idOf(1000 - 11 * MessageListModel::kPageSize));

    // And on the way back the older end goes.
    while (model->hasNewer()) {
        model->loadNewer();
        ASSERT_TRUE(test::waitUntil([&] { return !model->isLoadingPage(); }));
    }
    EXPECT_EQ(idAt(*model, 0), idOf(999));
    EXPECT_LE(model->rowCount(), MessageListModel::kMaxWindow);
}

// A count of a long chat reads all of it: a change counts the window's
// difference at once and leaves the whole count for later, when a change
// older than the window (history arriving) shows too.
TEST_F(MessageListModelTest, TheCountFollowsTheWindowAtOnceAndTheWholeChatAtTheRecount) {
    seed(1000);
    auto waiting = start(false, {.recountDelay = std::chrono::hours(1)});
    test::waitFor(database->messageDao().insertMessage(entry(1000, QStringLiteral("new"))));
    ASSERT_TRUE(test::waitUntil([&] { return idAt(*waiting, 0) == idOf(1000); }));
    EXPECT_EQ(waiting->totalCount(), 1001);
    EXPECT_EQ(waiting->recountCount(), 0);

    auto recounting = start(false, {.recountDelay = std::chrono::milliseconds(0)});
    ASSERT_EQ(recounting->totalCount(), 1001);
    int windowChanges = 0;
    QObject::connect(recounting.get(), &MessageListModel::windowChanged, [&] { ++windowChanges; });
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
    const QPersistentModelIndex newest = model->index(0);
    const int reads = model->refreshCount();
    int resets = 0;
    int inserted = 0;
    QObject::connect(model.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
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
    EXPECT_EQ(changedRows, QList<int>{2});
    EXPECT_EQ(model->messageAt(2)->reactions.size(), 1);

    // A deleted chat empties the list row by row.
    test::waitFor(database->messageDao().deleteMessagesByChatId(kRoom));
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 0; }));
    EXPECT_EQ(resets, 0);
}

TEST_F(MessageListModelTest, TypingRowStandsBelowTheNewestWhichKeepsItsRow) {
    seed(3);
    auto model = start();
    const QPersistentModelIndex newest = model->index(0);
    model->setPeerTyping(true);
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_TRUE(model->isTypingRow(0));
    EXPECT_EQ(model->rowOfKey(MessageListModel::kTypingKey), 0);
    EXPECT_EQ(model->rowOfKey(QStringLiteral("msg_container_") + idOf(2)), 1);
    EXPECT_EQ(model->rowOfKey(QStringLiteral("msg_container_") + idOf(0)), 3);
    EXPECT_EQ(model->rowOfKey(QStringLiteral("msg_container_nope")), -1);
    EXPECT_EQ(model->rowOfKey(QStringLiteral("other")), -1);
    EXPECT_EQ(newest.row(), 1);
    model->setPeerTyping(false);
    EXPECT_EQ(model->rowOfKey(MessageListModel::kTypingKey), -1);
    EXPECT_EQ(model->rowOfKey(QStringLiteral("msg_container_") + idOf(2)), 0);
    EXPECT_EQ(newest.row(), 0);
}

TEST_F(MessageListModelTest, MediaGoneFromThisDeviceHidesTheRowUntilCachedAgain) {
    auto photo = entry(1, QStringLiteral("📷 Fotka"));
    photo.imageUrl = QStringLiteral("https://x/p.jpg");
    test::waitFor(database->messageDao().insertMessages({entry(0), photo}));
    auto model = start();
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(idAt(*model, 0), idOf(0));
    // Hidden but loaded: a quote of it still finds it.
    ASSERT_NE(model->loadedById(idOf(1)), nullptr);

    cached.insert(idOf(1) + QStringLiteral("::0"));
    model->mediaChanged();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(idAt(*model, 0), idOf(1));

    auto group = start(true);
    cached.clear();
    group->mediaChanged();
    EXPECT_EQ(group->rowCount(), 2);
}

TEST_F(MessageListModelTest, EmptyChatIsReadyWithNoRows) {
    auto model = start();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(model->hasOlder());
}

} // namespace
} // namespace velorin
