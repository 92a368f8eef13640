#include "models/chat_list_place.h"
#include "ui/main/chat_list/contact_list_model.h"
#include "support/shared_contacts.h"

#include <QAbstractItemModelTester>
#include <QHash>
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

// Chats "0", "1", … up to `count`, in that order.
QList<Contact> numberedChats(int count) {
    QList<Contact> chats;
    for (int id = 0; id < count; ++id) chats.append(chat(QString::number(id)));
    return chats;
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
        model.setContacts(test::shared(contacts), false, 0);
        ASSERT_EQ(test::valuesOf(model.contacts()), contacts);
        ASSERT_EQ(model.rowCount(), contacts.size());
        for (int row = 0; row < contacts.size(); ++row) EXPECT_EQ(model.rowOf(contacts.at(row).phone), row);
    }
}

TEST_F(ContactListModelTest, AnimatedChangesKeepLeavingRowsUntilTheirTimeIsOver) {
    QRandomGenerator random(11);
    qint64 now = 0;
    for (int round = 0; round < 300; ++round) {
        const auto contacts = randomChats(random);
        model.setContacts(test::shared(contacts), true, now);
        ASSERT_EQ(test::valuesOf(model.contacts()), contacts);
        now += random.bounded(0, 400);
        model.advance(now);
        ASSERT_EQ(test::valuesOf(model.contacts()), contacts);
    }
    now += ContactListModel::kRowAnimationMs;
    model.advance(now);
    EXPECT_FALSE(model.isAnimating());
    EXPECT_EQ(model.rowCount(), model.contacts().size());
}

// How much of a row's height each chat's rows show together at `nowMs`.
QHash<QString, double> shownOfEachChat(const ContactListModel &model, qint64 nowMs) {
    QHash<QString, double> shown;
    for (int row = 0; row < model.rowCount(); ++row) shown[model.rowAt(row).contact->phone] += model.visibleShare(row, nowMs);
    return shown;
}

// Lists changing again before the rows of the last change have grown in
// (a chat moving twice, a search typed while chats move): a row growing in
// that must leave shrinks from the height it reached, so no chat ever shows
// more than one row's worth.
TEST_F(ContactListModelTest, ChangesMidFlightNeverShowAChatAsMoreThanOneRow) {
    const QList<Contact> contacts = numberedChats(4);
    model.setContacts(test::shared(contacts), false, 0);
    auto moved = contacts;
    moved.move(3, 0);
    model.setContacts(test::shared(moved), true, 1000);
    // A search hides chat 3 while it moves up.
    model.setContacts(test::shared(contacts.mid(0, 3)), true, 1120);
    // Its copy that was growing in at the top leaves from 0.4 of its height.
    ASSERT_EQ(model.rowAt(0).contact->phone, QStringLiteral("3"));
    EXPECT_EQ(model.rowAt(0).phase, ContactListModel::Phase::leaving);
    EXPECT_DOUBLE_EQ(model.visibleShare(0, 1120), 0.4);
    EXPECT_DOUBLE_EQ(model.visibleShare(0, 1180), 0.2);
    // Gone once it has shrunk to nothing; the copy shrinking below since the move still leaves.
    model.advance(1240);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.rowAt(0).contact->phone, QStringLiteral("0"));
    EXPECT_EQ(model.rowAt(3).phase, ContactListModel::Phase::leaving);

    QRandomGenerator random(23);
    qint64 now = 2000;
    for (int round = 0; round < 300; ++round) {
        model.setContacts(test::shared(randomChats(random)), true, now);
        for (const qint64 later : {qint64(0), qint64(random.bounded(1, 150))}) {
            const auto shown = shownOfEachChat(model, now + later);
            for (auto chat = shown.cbegin(); chat != shown.cend(); ++chat)
                ASSERT_LE(chat.value(), 1.0 + 1e-9) << "chat " << chat.key().toStdString() << " in round " << round;
        }
        now += random.bounded(0, 150);
        model.advance(now);
    }
}

// Changes of a few chats, as the live list hands them over, arrive while
// earlier rows are still leaving: each chat must land between the rows that
// stay, whatever leaving rows stand around its place.
TEST_F(ContactListModelTest, ChangedChatsTakeTheirPlacesAmongRowsStillLeaving) {
    QRandomGenerator random(23);
    QHash<QString, ChatListPlace> places;
    const auto placeOf = [&](const QString &phone) -> const ChatListPlace * {
        const auto found = places.constFind(phone);
        return found == places.constEnd() ? nullptr : &*found;
    };
    const auto expected = [&] {
        QList<ChatListPlace> order(places.cbegin(), places.cend());
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.comesBefore(b); });
        QStringList phones;
        for (const auto &place : order) phones.append(place.phone);
        return phones;
    };
    const auto shown = [&] {
        QStringList phones;
        for (const auto &contact : model.contacts()) phones.append(contact->phone);
        return phones;
    };
    QList<Contact> all;
    for (int id = 0; id < 12; ++id) {
        all.append(chat(QString::number(id)));
        places.insert(all.last().phone, {qint64(random.bounded(50)), std::nullopt, all.last().phone});
    }
    model.setContacts(test::shared([&] {
        QList<Contact> ordered;
        for (const auto &phone : expected()) ordered.append(chat(phone));
        return ordered;
    }()), false, 0);
    qint64 now = 0;
    for (int round = 0; round < 400; ++round) {
        QList<Contact> placed;
        QStringList removed;
        const int count = random.bounded(1, 4);
        for (int i = 0; i < count; ++i) {
            const QString phone = QString::number(random.bounded(12));
            if (removed.contains(phone) || std::any_of(placed.cbegin(), placed.cend(), [&](const Contact &c) {
                    return c.phone == phone;
                }))
                continue;
            if (places.contains(phone) && random.bounded(5) == 0) {
                places.remove(phone);
                removed.append(phone);
                continue;
            }
            places.insert(phone, {qint64(random.bounded(50)), std::nullopt, phone});
            placed.append(chat(phone, QString::number(round)));
        }
        model.applyChange(test::shared(placed), removed, placeOf, true, now);
        ASSERT_EQ(shown(), expected()) << "round " << round;
        now += random.bounded(0, 200);
        model.advance(now);
    }
}

TEST_F(ContactListModelTest, AMoveToTheTopShrinksOutBelowAndGrowsInAtTheTop) {
    const QList<Contact> contacts = numberedChats(6);
    model.setContacts(test::shared(contacts), false, 0);
    auto moved = contacts;
    moved.move(5, 0);
    moved[0].lastMessage = QStringLiteral("new");
    model.setContacts(test::shared(moved), true, 1000);
    ASSERT_EQ(model.rowCount(), 7);
    EXPECT_EQ(model.rowAt(0).phase, ContactListModel::Phase::entering);
    EXPECT_EQ(model.rowAt(6).phase, ContactListModel::Phase::leaving);
    // The leaving copy shows the new data while it shrinks.
    EXPECT_EQ(model.rowAt(6).contact->lastMessage, QStringLiteral("new"));
    EXPECT_DOUBLE_EQ(model.visibleShare(0, 1150), 0.5);
    EXPECT_DOUBLE_EQ(model.visibleShare(6, 1150), 0.5);
    EXPECT_DOUBLE_EQ(model.visibleShare(1, 1150), 1.0);
    model.advance(1299);
    EXPECT_EQ(model.rowCount(), 7);
    model.advance(1300);
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_FALSE(model.isAnimating());
}

// A deleted chat's row shrinks away showing what it showed last, though
// the list it followed holds the chat no more: the row keeps its contact.
TEST_F(ContactListModelTest, ALeavingRowKeepsItsLastContentAfterTheListHasLetGoOfTheChat) {
    QHash<QString, ChatListPlace> places{{QStringLiteral("1"), {2, std::nullopt, QStringLiteral("1")}},
                                        {QStringLiteral("2"), {1, std::nullopt, QStringLiteral("2")}}};
    const auto placeOf = [&](const QString &phone) -> const ChatListPlace * {
        const auto found = places.constFind(phone);
        return found == places.constEnd() ? nullptr : &*found;
    };
    auto list = test::shared({chat(QStringLiteral("1")), chat(QStringLiteral("2"), QStringLiteral("last words"))});
    model.setContacts(list, false, 0);
    const std::weak_ptr<const Contact> deleted = list.last();
    places.remove(QStringLiteral("2"));
    list.removeLast();
    model.applyChange({}, {QStringLiteral("2")}, placeOf, true, 1000);
    list.clear();

    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowAt(1).phase, ContactListModel::Phase::leaving);
    EXPECT_EQ(model.rowOf(QStringLiteral("2")), -1);
    model.advance(1000 + ContactListModel::kRowAnimationMs - 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowAt(1).contact->lastMessage, QStringLiteral("last words"));
    EXPECT_EQ(model.data(model.index(1)).toString(), QStringLiteral("Chat 2"));
    EXPECT_FALSE(deleted.expired());

    model.advance(1000 + ContactListModel::kRowAnimationMs);
    EXPECT_EQ(model.rowCount(), 1);
    // Gone with its row: a list of tens of thousands of chats keeps no contact it does not show.
    EXPECT_TRUE(deleted.expired());
}

TEST_F(ContactListModelTest, AnUnchangedListTouchesNoRowAndAChangedRowIsUpdatedInPlace) {
    const QList<Contact> contacts{chat(QStringLiteral("1")), chat(QStringLiteral("2"))};
    model.setContacts(test::shared(contacts), false, 0);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Equal contacts, not the same ones: a fresh read of an unchanged list.
    model.setContacts(test::shared(contacts), true, 0);
    EXPECT_EQ(changed.count(), 0);
    auto updated = contacts;
    updated[1].unreadCount = 3;
    model.setContacts(test::shared(updated), true, 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_FALSE(model.isAnimating());
}

TEST_F(ContactListModelTest, ASearchOverThousandsOfChatsIsShownAtOnce) {
    const QList<SharedContact> all = test::shared(numberedChats(200));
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

// A search over thousands of chats hides long stretches of rows, and
// clearing it brings them back: each stretch of neighbours leaves, and
// joins, in one step, however long it is.
TEST_F(ContactListModelTest, EachStretchOfNeighboursLeavesAndJoinsInOneStep) {
    const QList<SharedContact> all = test::shared(numberedChats(3000));
    // Every hundredth: 30 stretches of 99 rows go, each below one that stays.
    QList<SharedContact> found;
    for (int id = 0; id < all.size(); id += 100) found.append(all.at(id));
    model.setContacts(all, false, 0);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setContacts(found, true, 1000);
    EXPECT_EQ(model.contacts(), found);
    EXPECT_EQ(removed.count(), 30);
    EXPECT_EQ(inserted.count(), 0);
    removed.clear();
    model.setContacts(all, true, 2000);
    EXPECT_EQ(model.contacts(), all);
    EXPECT_EQ(inserted.count(), 30);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(model.rowCount(), all.size());
}

// Searches typed over a long list while rows of the last change still
// leave, and chats that change places meanwhile: every list is followed,
// whether the change is animated or too large to be.
TEST_F(ContactListModelTest, LargeChangesAmongRowsStillLeavingKeepTheRowsInOrder) {
    QRandomGenerator random(31);
    QList<Contact> pool = numberedChats(150);
    qint64 now = 0;
    QList<Contact> contacts;
    for (int round = 0; round < 200; ++round) {
        if (random.bounded(4) == 0) std::shuffle(pool.begin(), pool.end(), random);
        const int keepOneIn = random.bounded(1, 6);
        QList<Contact> next;
        for (const auto &contact : pool)
            if (random.bounded(keepOneIn) == 0 || (random.bounded(8) != 0 && contacts.contains(contact)))
                next.append(contact);
        contacts = next;
        model.setContacts(test::shared(contacts), true, now);
        ASSERT_EQ(test::valuesOf(model.contacts()), contacts) << "round " << round;
        now += random.bounded(0, 200);
        model.advance(now);
    }
}

// A search typed further or cleared hands over the very contacts the rows
// hold, only fewer or more of them; between searches a chat may change
// (a new contact for it) or move. Every list is followed, in order, one row
// per chat, whatever still leaves from the changes before.
TEST_F(ContactListModelTest, SearchesOverTheSameContactsAreFollowedAmongRowsStillLeaving) {
    QRandomGenerator random(43);
    QList<SharedContact> pool = test::shared(numberedChats(120));
    QList<SharedContact> shown;
    qint64 now = 0;
    for (int round = 0; round < 400; ++round) {
        QList<SharedContact> next;
        switch (random.bounded(5)) {
        case 0: // typed further: some of the shown stay
            for (const auto &contact : shown)
                if (random.bounded(3) != 0) next.append(contact);
            break;
        case 1: // cleared, or typed back: more of the list comes back around the shown
            for (const auto &contact : pool)
                if (shown.contains(contact) || random.bounded(2) == 0) next.append(contact);
            break;
        case 2: { // a chat of the list changes, and the next search shows it
            const int changed = random.bounded(int(pool.size()));
            pool[changed] = std::make_shared<const Contact>(chat(pool.at(changed)->phone, QString::number(round)));
            next = shown;
            for (auto &contact : next)
                contact = *std::find_if(pool.cbegin(), pool.cend(), [&](const SharedContact &in) {
                    return in->phone == contact->phone;
                });
            break;
        }
        case 3: // a chat moves to the top
            if (!pool.isEmpty()) pool.move(random.bounded(int(pool.size())), 0);
            for (const auto &contact : pool)
                if (shown.contains(contact)) next.append(contact);
            break;
        default: // a search of its own
            for (const auto &contact : pool)
                if (random.bounded(4) == 0) next.append(contact);
        }
        model.setContacts(next, random.bounded(4) != 0, now);
        const auto chats = [](const QList<SharedContact> &contacts) {
            QStringList phones;
            for (const auto &contact : contacts) phones.append(contact->phone);
            return phones.join(QLatin1Char(' ')).toStdString();
        };
        ASSERT_EQ(chats(model.contacts()), chats(next)) << "round " << round;
        for (int at = 0; at < next.size(); ++at) {
            const int row = model.rowOf(next.at(at)->phone);
            ASSERT_GE(row, 0) << "round " << round;
            ASSERT_EQ(model.rowAt(row).contact, next.at(at)) << "round " << round;
        }
        shown = next;
        now += random.bounded(0, 200);
        model.advance(now);
    }
}

} // namespace
} // namespace velorin
