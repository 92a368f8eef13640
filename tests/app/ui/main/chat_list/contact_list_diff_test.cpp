/*
 * Checks the steps that turn one list of chat ids into another by playing them on a plain string
 * list. Random pairs of lists show that the steps lead to the new list, and small fixed cases pin
 * which steps come out and in what order. A step's positions count in the list as the steps before
 * it have left it.
 */
#include "ui/main/chat_list/contact_list_diff.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

namespace velorin {
namespace {

using Kind = ListChange::Kind;

// Plays the steps on `shown`, taking inserted ids from `wanted`.
QStringList applied(QStringList shown, const QStringList &wanted, const QList<ListChange> &changes) {
    for (const auto &change : changes) {
        switch (change.kind) {
        case Kind::remove: shown.removeAt(change.from); break;
        // The id is looked up at the very index it is inserted at, so a later step must not shift
        // this row again: rows have to be placed from the top down.
        case Kind::insert: shown.insert(change.to, wanted.at(change.to)); break;
        case Kind::move:
            EXPECT_LT(change.to, change.from);
            shown.move(change.from, change.to);
            break;
        // An update moves nothing; it only has to point at the same chat in both lists.
        case Kind::update: EXPECT_EQ(shown.at(change.from), wanted.at(change.to)); break;
        }
    }
    return shown;
}

QStringList randomIds(QRandomGenerator &random) {
    QStringList pool;
    for (int id = 0; id < 12; ++id) pool.append(QString::number(id));
    std::shuffle(pool.begin(), pool.end(), random);
    // The upper bound is excluded, so 0 to 12 ids come back, none twice; the empty list and the
    // full pool are both possible.
    return pool.mid(0, random.bounded(0, 13));
}

TEST(ContactListDiffTest, PlayingTheStepsOnTheShownListGivesTheNewOne) {
    QRandomGenerator random(2024);
    for (int round = 0; round < 2000; ++round) {
        const QStringList shown = randomIds(random);
        const QStringList wanted = randomIds(random);
        const auto changes = diffChatIds(shown, wanted);
        ASSERT_EQ(applied(shown, wanted, changes), wanted)
            << shown.join(u',').toStdString() << " -> " << wanted.join(u',').toStdString();
        // Every row of the new list is placed exactly once.
        const auto placed = std::count_if(changes.begin(), changes.end(),
                                          [](const ListChange &c) { return c.kind != Kind::remove; });
        EXPECT_EQ(placed, wanted.size());
    }
}

TEST(ContactListDiffTest, AnUnchangedListGivesOnlyUpdates) {
    const QStringList ids{QStringLiteral("1"), QStringLiteral("group_a"), QStringLiteral("3")};
    const QList<ListChange> expected{{Kind::update, 0, 0}, {Kind::update, 1, 1}, {Kind::update, 2, 2}};
    EXPECT_EQ(diffChatIds(ids, ids), expected);
    EXPECT_TRUE(diffChatIds({}, {}).isEmpty());
}

TEST(ContactListDiffTest, AChatMovingFromTheSixthPlaceToTheTopIsOneMove) {
    const QStringList shown{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                            QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")};
    const QStringList wanted{QStringLiteral("f"), QStringLiteral("a"), QStringLiteral("b"),
                             QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
    // Once f has gone from 5 to 0, a stands at 1, so its update is {1, 1} and not {0, 1}.
    const QList<ListChange> expected{{Kind::move, 5, 0},   {Kind::update, 1, 1}, {Kind::update, 2, 2},
                                     {Kind::update, 3, 3}, {Kind::update, 4, 4}, {Kind::update, 5, 5}};
    EXPECT_EQ(diffChatIds(shown, wanted), expected);
}

TEST(ContactListDiffTest, LeavingRowsGoFromTheBottomUpBeforeAnythingIsPlaced) {
    const QStringList shown{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QStringList wanted{QStringLiteral("n"), QStringLiteral("b")};
    // Removing c at 2 first leaves a's index 0 valid. Then b is alone at 0 until n is inserted
    // there and pushes it to 1.
    const QList<ListChange> expected{{Kind::remove, 2, 2}, {Kind::remove, 0, 0},
                                     {Kind::insert, 0, 0}, {Kind::update, 1, 1}};
    EXPECT_EQ(diffChatIds(shown, wanted), expected);
}

} // namespace
} // namespace velorin
