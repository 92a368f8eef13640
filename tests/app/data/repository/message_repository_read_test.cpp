/*
 * Exercises the reading side of the message repository: live queries on one chat, a text search
 * and a lookup by id. The first test subscribes while the chat is still empty, so what its
 * listeners end up with comes from the sends that follow. The second puts rows straight into the
 * store and asks once.
 */
#include "message_repository_fixture.h"

#include "data/local/live_query.h"

namespace velorin {
namespace {

using test::kMe;
using test::kPartner;
using test::kStranger;

using ReadTest = test::MessageRepositoryTest;

QStringList idsOf(const QList<Message> &messages) {
    QStringList ids;
    for (const auto &message : messages) ids.append(message.id);
    return ids;
}

TEST_F(ReadTest, AChatIsWatchedUnderItsDigitsAndFollowsItsWrites) {
    // The queries are opened with the formatted number and two of the sends use kPartner, so the
    // lists fill up only if both forms lead to the same digits.
    auto all = repository->watchMessages(QStringLiteral("+420 111 222 333"));
    auto page = repository->watchNewestMessages(QStringLiteral("+420 111 222 333"), 2);
    auto last = repository->watchLastMessage(QStringLiteral("+420 111 222 333"));
    QList<Message> allSeen;
    QList<Message> pageSeen;
    std::optional<Message> lastSeen;
    all->listen(repository.get(), [&](const QList<Message> &messages) { allSeen = messages; });
    page->listen(repository.get(), [&](const QList<Message> &messages) { pageSeen = messages; });
    last->listen(repository.get(), [&](const std::optional<Message> &message) { lastSeen = message; });

    const auto first = send(QStringLiteral("one"), QStringLiteral("+420 111 222 333"));
    const auto second = send(QStringLiteral("two"), kPartner);
    const auto third = send(QStringLiteral("three"), kPartner);
    send(QStringLiteral("elsewhere"), kStranger);
    // Listeners may be called after send has returned, hence the wait. The message to kStranger
    // would make a fourth entry, and the last one, if chats were mixed.
    ASSERT_TRUE(test::waitUntil([&] { return allSeen.size() == 3 && lastSeen && lastSeen->id == third.id; }));
    EXPECT_EQ(idsOf(allSeen), (QStringList{first.id, second.id, third.id}));
    // Of three messages a limit of 2 drops the oldest, and the page still runs from older to
    // newer.
    ASSERT_TRUE(test::waitUntil([&] { return idsOf(pageSeen) == QStringList{second.id, third.id}; }));
    EXPECT_EQ(allSeen[0].text, QStringLiteral("one"));
}

TEST_F(ReadTest, ASearchFindsTheChatsMessagesContainingTheText) {
    // The rows differ in case and sender, and "c" matches the text but lies in another chat.
    storeRow(message(QStringLiteral("a"), kPartner, kPartner, QStringLiteral("Lunch at noon?")));
    storeRow(message(QStringLiteral("b"), kPartner, kMe, QStringLiteral("no lunch today")));
    storeRow(message(QStringLiteral("c"), kStranger, kStranger, QStringLiteral("lunch elsewhere")));
    auto found = idsOf(test::waitFor(repository->searchMessages(QStringLiteral("+") + kPartner, QStringLiteral("lunch"))));
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(test::waitFor(repository->getMessageById(QStringLiteral("a")))->text, QStringLiteral("Lunch at noon?"));
    EXPECT_FALSE(test::waitFor(repository->getMessageById(QStringLiteral("zzz"))).has_value());
}

} // namespace
} // namespace velorin
