#include "ui/main/chat_list/contact_list_model.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace velorin {
namespace {

Contact chat(const QString &phone, const QString &lastMessage = {}) {
    Contact contact;
    contact.phone = phone;
    contact.name = QStringLiteral("Chat ") + phone;
    contact.lastMessage = lastMessage;
    return contact;
}

QList<Contact> randomChats(QRandomGenerator &random) {
    QList<Contact> pool;
    for (int id = 0; id < 10; ++id) pool.append(chat(QString::number(id), QString::number(random.bounded(3))));
    std::shuffle(pool.begin(), pool.end(), random);
    return pool.mid(0, random.bounded(0, 11));
}

class ContactListModelTest : public ::testing::Test {
protected:
    ContactListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ContactListModelTest, TheRowsFollowEverySequenceOfLists) {
    QRandomGenerator random(7);
    for (int round = 0; round < 300; ++round) {
        const auto contacts = randomChats(random);
        model.setContacts(contacts, false, 0);
        ASSERT_EQ(model.contacts(), contacts);
        ASSERT_EQ(model.rowCount(), contacts.size());
        for (int row = 0; row < contacts.size(); ++row) EXPECT_EQ(model.rowOf(contacts.at(row).phone), row);
    }
}

TEST_F(ContactListModelTest, AnimatedChangesKeepLeavingRowsUntilTheirTimeIsOver) {
    QRandomGenerator random(11);
    qint64 now = 0;
    for (int round = 0; round < 300; ++round) {
        const auto contacts = randomChats(random);
        model.setContacts(contacts, true, now);
        ASSERT_EQ(model.contacts(), contacts);
        now += random.bounded(0, 400);
        model.advance(now);
        ASSERT_EQ(model.contacts(), contacts);
    }
    now += ContactListModel::kRowAnimationMs;
    model.advance(now);
    EXPECT_FALSE(model.isAnimating());
    EXPECT_EQ(model.rowCount(), model.contacts().size());
}

TEST_F(ContactListModelTest, AMoveToTheTopShrinksOutBelowAndGrowsInAtTheTop) {
    QList<Contact> contacts;
    for (int id = 0; id < 6; ++id) contacts.append(chat(QString::number(id)));
    model.setContacts(contacts, false, 0);
    auto moved = contacts;
    moved.move(5, 0);
    moved[0].lastMessage = QStringLiteral("new");
    model.setContacts(moved, true, 1000);
    ASSERT_EQ(model.rowCount(), 7);
    EXPECT_EQ(model.rowAt(0).phase, ContactListModel::Phase::entering);
    EXPECT_EQ(model.rowAt(6).phase, ContactListModel::Phase::leaving);
    // The leaving copy shows the new data while it shrinks.
    EXPECT_EQ(model.rowAt(6).contact.lastMessage, QStringLiteral("new"));
    EXPECT_DOUBLE_EQ(model.visibleShare(0, 1150), 0.5);
    EXPECT_DOUBLE_EQ(model.visibleShare(6, 1150), 0.5);
    EXPECT_DOUBLE_EQ(model.visibleShare(1, 1150), 1.0);
    model.advance(1299);
    EXPECT_EQ(model.rowCount(), 7);
    model.advance(1300);
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_FALSE(model.isAnimating());
}

TEST_F(ContactListModelTest, AnUnchangedListTouchesNoRowAndAChangedRowIsUpdatedInPlace) {
    const QList<Contact> contacts{chat(QStringLiteral("1")), chat(QStringLiteral("2"))};
    model.setContacts(contacts, false, 0);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setContacts(contacts, true, 0);
    EXPECT_EQ(changed.count(), 0);
    auto updated = contacts;
    updated[1].unreadCount = 3;
    model.setContacts(updated, true, 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_FALSE(model.isAnimating());
}

TEST_F(ContactListModelTest, ASearchOverThousandsOfChatsIsShownAtOnce) {
    QList<Contact> all;
    for (int id = 0; id < 200; ++id) all.append(chat(QString::number(id)));
    model.setContacts(all, false, 0);
    const int limit = ContactListModel::kMaxAnimatedRows;
    // Exactly the limit of rows leaving still animates...
    model.setContacts(all.mid(limit), true, 0);
    EXPECT_EQ(model.rowCount(), all.size());
    model.advance(ContactListModel::kRowAnimationMs);
    // ...one more row does not.
    model.setContacts(all.mid(2 * limit + 1), true, 1000);
    EXPECT_EQ(model.rowCount(), all.size() - 2 * limit - 1);
    EXPECT_FALSE(model.isAnimating());
    model.setContacts(all, true, 2000);
    EXPECT_EQ(model.rowCount(), all.size());
    EXPECT_FALSE(model.isAnimating());
}

} // namespace
} // namespace velorin
