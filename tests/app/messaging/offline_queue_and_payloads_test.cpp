// Two desktops of two accounts, each the whole messaging stack over its own
// database, talking through the relay: what the user does on one arrives at
// the other, also when the relay was down while it was done.

#include "core/crypto/content_crypto.h"
#include "core/crypto/crypto_utils.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/tables/pending_action_table.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/message_actions.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_message_transport.h"
#include "models/message.h"
#include "support/database_fixture.h"
#include "support/desktop/linked_desktop.h"
#include "support/relay/relay_frames.h"
#include "support/relay/relay_server.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace velorin {
namespace {

using test::RelayJson;
using test::textOf;

const QString kAlice = QStringLiteral("420777100200");
const QString kBob = QStringLiteral("420777300400");

// Wraps the asynchronous repository calls in blocking ones, so a test reads as a sequence of user
// steps. Each lookup asks the repository again; a value taken earlier doesn't follow later
// changes.
struct Desktop : test::LinkedDesktop {
    using LinkedDesktop::LinkedDesktop;

    DefaultMessageRepository &repository() { return *harness->messageRepository; }
    MessageDao &messageDao() { return database().messageDao(); }
    WebSocketManager &manager() { return harness->manager(); }

    std::optional<Message> message(const QString &id) { return test::waitFor(repository().getMessageById(id)); }
    // Queued actions and change frames carry their text encrypted under the message's own key,
    // which is stored as Base64. The result is empty when the message isn't stored or has no key,
    // so the test asserts on it before decrypting.
    std::optional<QByteArray> contentKeyOf(const QString &id) {
        const auto stored = message(id);
        if (!stored || !stored->groupContentKey) return std::nullopt;
        return QByteArray::fromBase64(stored->groupContentKey->toLatin1());
    }

    Message send(const QString &text, const QString &to, MessageAttachments attachments = {}) {
        return test::waitFor(repository().sendMessage(phone, text, to, std::move(attachments)));
    }
};

class TwoDesktopsTest : public test::TempDirTest {
protected:
    // The relay listens before the desktops connect, and each registers with the other as its
    // contact. Both need published prekeys before a test body runs, because Alice seals for Bob at
    // once and Bob's vote travels the other way.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        alice = std::make_unique<Desktop>(relay, tempPath(QStringLiteral("alice")), kAlice);
        bob = std::make_unique<Desktop>(relay, tempPath(QStringLiteral("bob")), kBob);
        ASSERT_TRUE(alice->harness->connectAndRegister(kAlice, QStringLiteral("Alice"), {kBob}));
        ASSERT_TRUE(bob->harness->connectAndRegister(kBob, QStringLiteral("Bob"), {kAlice}));
        ASSERT_TRUE(prekeysPublished(*alice) && prekeysPublished(*bob));
    }

    // The work the last frames started runs to its end before the desktops go.
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when a desktop may not exist or may
        // have no sessions yet.
        for (Desktop *desktop : {alice.get(), bob.get()})
            if (desktop && desktop->harness->sessions()) test::settleDatabase(desktop->database());
    }

    // Others can seal for the desktop only once its prekeys are on the relay.
    bool prekeysPublished(Desktop &desktop) {
        return desktop.harness->waitForPublishedPrekeys(desktop.phone);
    }

    // Alice's message as Bob has stored it, once it is there.
    std::optional<Message> atBob(const QString &id) {
        std::optional<Message> stored;
        test::waitUntil([&] { return (stored = bob->message(id)).has_value(); });
        return stored;
    }

    // At least `status`: a delivery report may overtake the look.
    bool reachesStatus(Desktop &desktop, const QString &id, MessageStatus status) {
        return test::waitUntil([&] {
            const auto stored = desktop.message(id);
            return stored && stored->status.rank() >= status.rank();
        });
    }

    // The frames Alice's desktop sent to the relay after `from` (an index
    // into the relay's log), of the types that change a message.
    std::vector<RelayJson> changesFromAliceAfter(size_t from) const {
        // These are the type names on the wire, which differ from the queue's: an edit waits as
        // "edit" but travels as "message-edit", and an unpin travels as "pin-message" with
        // isPinned false.
        static const QStringList kChanges{QStringLiteral("reaction"), QStringLiteral("message-edit"),
                                          QStringLiteral("delete-message"), QStringLiteral("pin-message"),
                                          QStringLiteral("poll-vote")};
        std::vector<RelayJson> frames;
        const auto &log = relay.frameLog();
        for (size_t i = from; i < log.size(); ++i) {
            const auto &entry = log[i];
            // Some log entries are events without a frame. "in" is seen from the relay, so it
            // marks what a client sent; the defaults given to value() turn an absent key into a
            // mismatch instead of an exception.
            const auto frame = entry.find("frame");
            if (frame == entry.end() || entry.value("direction", std::string()) != "in" ||
                entry.value("account", std::string()) != test::toStd(kAlice))
                continue;
            if (kChanges.contains(textOf(*frame, "type"))) frames.push_back(*frame);
        }
        return frames;
    }

    // An entry matches only when the event is its sole key. Without a match the result is the
    // log's size, so a loop starting there sees no frames.
    size_t logIndexOf(const char *event) const {
        const auto &log = relay.frameLog();
        const auto found = std::find(log.begin(), log.end(), RelayJson{{"event", event}});
        return static_cast<size_t>(found - log.begin());
    }

    // Counts how often the relay received the message with this id; a resend under the same id
    // would raise the count to 2. The account isn't compared, the id alone selects the frames.
    int messageFramesFromAlice(const QString &id) const {
        int count = 0;
        for (const auto &entry : relay.frameLogOfType(QStringLiteral("message")))
            if (entry["direction"] == "in" && textOf(entry["frame"], "messageId") == id) ++count;
        return count;
    }

    // Declared before the desktops so that it is destroyed after them: they were built on it.
    test::RelayServer relay;
    std::unique_ptr<Desktop> alice;
    std::unique_ptr<Desktop> bob;
};

// Five actions on one message are taken offline. The test follows them from the queue, where three
// remain, through the relay's log to Bob's copy, while two new texts sent offline travel beside
// them.
TEST_F(TwoDesktopsTest, ActionsTakenWhileTheRelayIsDownLeaveOnceAndInOrderWhenItReturns) {
    const auto target = alice->send(QStringLiteral("Sraz v šest"), kBob);
    ASSERT_TRUE(atBob(target.id).has_value());
    // The target must have reached the relay before it stops, because the end of the test expects
    // exactly one message frame for it.
    ASSERT_TRUE(reachesStatus(*alice, target.id, MessageStatus::sent));
    test::waitFor(alice->repository().togglePin(target.id, kBob, true));
    // Bob starts from a pinned message; otherwise finding it not pinned later would prove nothing
    // about the unpin.
    ASSERT_TRUE(test::waitUntil([&] { return bob->message(target.id)->isPinned; }));
    const auto key = alice->contentKeyOf(target.id);
    ASSERT_TRUE(key.has_value());

    relay.stop();
    // Until a desktop has noticed the loss it may still hand an action to the old connection
    // instead of queueing it.
    ASSERT_TRUE(test::waitUntil([&] { return !alice->manager().isOpen() && !bob->manager().isOpen(); }));
    const auto first = alice->send(QStringLiteral("Jdu pozdě"), kBob);
    const auto second = alice->send(QStringLiteral("Tak v sedm"), kBob);
    // The second reaction replaces the first, and the unpin replaces the pin before it: 👍, ❤️,
    // edit, pin, unpin shrink to ❤️, edit, unpin.
    test::waitFor(alice->repository().updateReaction(target.id, kBob, QStringLiteral("👍")));
    test::waitFor(alice->repository().updateReaction(target.id, kBob, QStringLiteral("❤️")));
    test::waitFor(alice->repository().updateMessageText(target.id, QStringLiteral("Sraz v sedm")));
    test::waitFor(alice->repository().togglePin(target.id, kBob, true));
    test::waitFor(alice->repository().togglePin(target.id, kBob, false));

    // Exactly the newest action of each kind waits, in the order taken.
    const auto queued = alice->queue();
    // The two new texts take no row here: they wait as stored messages with the status pending,
    // which is checked below.
    ASSERT_EQ(queued.size(), 3);
    EXPECT_EQ(queued[0].actionType, QStringLiteral("reaction"));
    EXPECT_EQ(CryptoUtils::decrypt(queued[0].actionData.value_or(QString()), *key), QStringLiteral("❤️"));
    EXPECT_EQ(queued[1].actionType, QStringLiteral("edit"));
    EXPECT_EQ(CryptoUtils::decrypt(queued[1].actionData.value_or(QString()), *key), QStringLiteral("Sraz v sedm"));
    EXPECT_EQ(queued[2].actionType, QStringLiteral("unpin"));
    for (const auto &row : queued) EXPECT_EQ(row.messageId, target.id);
    EXPECT_EQ(alice->message(first.id)->status, MessageStatus::pending);
    EXPECT_EQ(alice->message(second.id)->status, MessageStatus::pending);

    ASSERT_TRUE(relay.start());
    EXPECT_TRUE(reachesStatus(*alice, first.id, MessageStatus::sent));
    EXPECT_TRUE(reachesStatus(*alice, second.id, MessageStatus::sent));
    // An empty queue tells of Alice's side only, so Bob's copy is waited for separately, until all
    // three changes show at once.
    ASSERT_TRUE(test::waitUntil([&] { return alice->queue().isEmpty(); }));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto atBob = bob->message(target.id);
        return atBob->text == QStringLiteral("Sraz v sedm") && !atBob->isPinned &&
               atBob->reactions.value(kAlice) == QStringLiteral("❤️");
    }));
    EXPECT_TRUE(bob->message(target.id)->isEdited);
    EXPECT_EQ(atBob(first.id)->text, QStringLiteral("Jdu pozdě"));
    EXPECT_EQ(atBob(second.id)->text, QStringLiteral("Tak v sedm"));

    // A change made now goes out behind anything a replay still had in hand.
    test::waitFor(alice->repository().updateReaction(first.id, kBob, QStringLiteral("🎉")));
    ASSERT_TRUE(test::waitUntil([&] { return bob->message(first.id)->reactions.value(kAlice) == QStringLiteral("🎉"); }));

    // Bob showing the last reaction means that its frame has passed the relay, so the count can be
    // taken now: three replayed changes and the new one make 4. A change replayed twice, or a
    // superseded 👍 or pin, would make it more.
    const auto changes = changesFromAliceAfter(logIndexOf("started"));
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0]["type"], "reaction");
    EXPECT_EQ(CryptoUtils::decrypt(textOf(changes[0], "emoji"), *key), QStringLiteral("❤️"));
    EXPECT_EQ(changes[1]["type"], "message-edit");
    EXPECT_EQ(CryptoUtils::decrypt(textOf(changes[1], "newText"), *key), QStringLiteral("Sraz v sedm"));
    EXPECT_EQ(changes[2]["type"], "pin-message");
    EXPECT_EQ(changes[2]["isPinned"], false);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(textOf(changes[i], "messageId"), target.id) << i;
    EXPECT_EQ(textOf(changes[3], "messageId"), first.id);
    EXPECT_EQ(messageFramesFromAlice(target.id), 1);
}

// The changes wait in the action queue and the message itself waits outside it, so the order on
// the wire has to be kept across the two.
TEST_F(TwoDesktopsTest, ActionsOnAMessageSentOfflineReachThePartnerAfterTheMessageItself) {
    // A session with Bob's devices exists, so the offline message is sealed
    // and gets its content key at once.
    ASSERT_TRUE(atBob(alice->send(QStringLiteral("Ahoj"), kBob).id).has_value());
    relay.stop();
    ASSERT_TRUE(test::waitUntil([&] { return !alice->manager().isOpen(); }));
    const auto offline = alice->send(QStringLiteral("Budu tam v osm"), kBob);
    test::waitFor(alice->repository().updateReaction(offline.id, kBob, QStringLiteral("👍")));
    test::waitFor(alice->repository().updateMessageText(offline.id, QStringLiteral("Budu tam v devět")));
    ASSERT_EQ(alice->queue().size(), 2);

    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(test::waitUntil([&] { return alice->queue().isEmpty(); }));
    // Bob may not have this message yet when the wait begins, so the lookup is checked before it
    // is read.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto atBob = bob->message(offline.id);
        return atBob && atBob->text == QStringLiteral("Budu tam v devět") &&
               atBob->reactions.value(kAlice) == QStringLiteral("👍");
    }));

    // Alice's message frame leaves before either change to it.
    const auto &log = relay.frameLog();
    std::vector<std::string> order;
    // There is no type filter here, unlike in changesFromAliceAfter: the message frame must be in
    // the list, and comparing the whole list also catches a frame sent twice.
    for (size_t i = logIndexOf("started"); i < log.size(); ++i) {
        const auto &entry = log[i];
        const auto frame = entry.find("frame");
        if (frame == entry.end() || entry.value("direction", std::string()) != "in" ||
            entry.value("account", std::string()) != test::toStd(kAlice) || textOf(*frame, "messageId") != offline.id)
            continue;
        order.push_back(frame->value("type", std::string()));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"message", "reaction", "message-edit"}));
}

TEST_F(TwoDesktopsTest, PollsEventsAndLocationsOpenAtThePartnerAndAVoteComesBackAsAPollUpdate) {
    const PollData poll{QStringLiteral("Kam na oběd?"),
                        {PollOption{QStringLiteral("a"), QStringLiteral("Pizzerie"), {}},
                         PollOption{QStringLiteral("b"), QStringLiteral("Bistro u řeky"), {}}},
                        false,
                        false};
    // The two times lie 86,400,000 ms apart, which is one day.
    const EventData event{QStringLiteral("Koncert 🎻"),
                          {QDateTime::fromMSecsSinceEpoch(1'760'000'000'000), QDateTime::fromMSecsSinceEpoch(1'760'086'400'000)}};
    // The second coordinate and part of the address are searched for in the relay's frames below,
    // so a change here must be made there too; otherwise that search tests nothing.
    const LocationData location{50.0875, 14.4214, QStringLiteral("Staroměstské náměstí 1, Praha")};

    MessageAttachments withPoll;
    withPoll.pollData = poll;
    MessageAttachments withEvent;
    withEvent.eventData = event;
    MessageAttachments withLocation;
    withLocation.locationData = location;
    const auto pollMessage = alice->send(QStringLiteral("Anketa"), kBob, withPoll);
    const auto eventMessage = alice->send(QStringLiteral("Událost"), kBob, withEvent);
    const auto locationMessage = alice->send(QStringLiteral("Poloha"), kBob, withLocation);

    const auto pollAtBob = atBob(pollMessage.id);
    const auto eventAtBob = atBob(eventMessage.id);
    const auto locationAtBob = atBob(locationMessage.id);
    ASSERT_TRUE(pollAtBob && eventAtBob && locationAtBob);
    ASSERT_TRUE(pollAtBob->pollData.has_value());
    EXPECT_EQ(pollAtBob->pollData->question, poll.question);
    EXPECT_EQ(pollAtBob->pollData->options, poll.options);
    EXPECT_EQ(pollAtBob->pollData->allowsMultiple, poll.allowsMultiple);
    EXPECT_EQ(pollAtBob->text, QStringLiteral("Anketa"));
    EXPECT_EQ(eventAtBob->eventData, event);
    EXPECT_EQ(locationAtBob->locationData, location);
    // The relay saw none of it in the clear.
    for (const auto &entry : relay.frameLogOfType(QStringLiteral("message"))) {
        // dump() writes non-ASCII text as plain UTF-8 by default, so an accented word would be
        // found if it were there in the clear.
        const std::string frame = entry["frame"].dump();
        for (const char *secret : {"Pizzerie", "Koncert", "Staroměstské", "14.4214"})
            EXPECT_EQ(frame.find(secret), std::string::npos) << secret;
    }

    // Bob names the chat by his partner, so it is kAlice here, where Alice's sends use kBob. The
    // option goes by its id: "b" is options[1] in the checks.
    test::waitFor(bob->repository().votePoll(pollMessage.id, kAlice, QStringLiteral("b")));
    const QStringList bobVoted{kBob};
    ASSERT_TRUE(test::waitUntil([&] {
        const auto atAlice = alice->message(pollMessage.id);
        return atAlice->pollData && atAlice->pollData->options[1].votes == bobVoted;
    }));
    const auto atAlice = *alice->message(pollMessage.id);
    EXPECT_EQ(atAlice.pollData->question, poll.question) << "the vote leaves the texts as Alice has them";
    EXPECT_EQ(atAlice.pollData->options[1].text, poll.options[1].text);
    EXPECT_TRUE(atAlice.pollData->options[0].votes.isEmpty());
    // "out" is again the relay's view: a frame it sent to Alice's account. One such frame is
    // enough.
    const auto updates = relay.frameLogOfType(QStringLiteral("poll-update"));
    EXPECT_TRUE(std::any_of(updates.begin(), updates.end(), [](const RelayJson &entry) {
        return entry["direction"] == "out" && entry["account"] == test::toStd(kAlice);
    }));
    // Alice having the vote says nothing of Bob's own copy, so that is waited for too.
    ASSERT_TRUE(test::waitUntil([&] { return bob->message(pollMessage.id)->pollData->options[1].votes == bobVoted; }));
}

} // namespace
} // namespace velorin
