/*
 * Feeds literal inputs to the static steps that turn an arriving message into the one to be
 * stored, with no database behind them. Two steps read the message itself: one takes a reaction
 * out of plain text, the other picks the local room. The others weigh an arriving copy against a
 * stored one: whether it may take its place, which side wins for a field, and where missing
 * payloads come from.
 */
#include "data/repository/incoming_processor.h"

#include "data/local/tables/message_table.h"
#include "models/message.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using Legacy = IncomingProcessor::LegacyReaction;

QString s(const char *text) { return QString::fromUtf8(text); }

struct LegacyCase {
    const char *text;
    std::optional<Legacy> expected;
};

TEST(IncomingProcessorTest, ALegacyReactionTextIsReadAsEmojiAndTarget) {
    // The prefix must stand at the very start in capitals, and a space must follow the closing
    // bracket. An empty emoji is accepted, an empty target is not. In "[REACTION:a]b] m4" the
    // emoji ends at the first bracket while the target starts after the bracket and space, so "b"
    // lands in neither.
    const LegacyCase cases[] = {
        {"[REACTION:👍] m1", Legacy{s("👍"), QStringLiteral("m1")}},
        {"[REACTION:❤️]   m2  ", Legacy{s("❤️"), QStringLiteral("m2")}},
        {"[REACTION:] m3", Legacy{QString(), QStringLiteral("m3")}},
        {"[REACTION:a]b] m4", Legacy{QStringLiteral("a"), QStringLiteral("m4")}},
        {"[REACTION:👍] ", std::nullopt},
        {"[REACTION:👍]m5", std::nullopt},
        {"[REACTION:👍", std::nullopt},
        {"[reaction:👍] m6", std::nullopt},
        {" [REACTION:👍] m7", std::nullopt},
        {"hello", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IncomingProcessor::tryParseLegacyReactionText(s(c.text)), c.expected) << c.text;
}

TEST(IncomingProcessorTest, TheLocalRoomComesFromTheServerRoomElseTheSender) {
    struct Case {
        const char *room;
        const char *sender;
        const char *expected;
    };
    // With 111 as the own number, a room of two numbers gives the other one, and 111_111 is the
    // chat with oneself whoever sent it. Empty parts are skipped: 111__222_333 gives 222. Only the
    // lower-case "group_" keeps the room as it is; "Group_1" is taken apart and leaves 1. A room
    // without digits falls back to the digits of the sender, which may leave nothing.
    const Case cases[] = {
        {"111_222", "222", "222"},
        {"222_111", "222", "222"},
        {"+111_ 222", "222", "222"},
        {"111_111", "333", "111"},
        {"111__222_333", "x", "222"},
        {"group_ab_1", "222", "group_ab_1"},
        {"Group_1", "222", "1"},
        {"+420 222", "9", "420222"},
        {"lobby", "+420 222", "420222"},
        {"a_b", "222", "222"},
        {"", "222", "222"},
        {"lobby", "anon", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IncomingProcessor::toLocalRoomId(s(c.room), s(c.sender), QStringLiteral("+111")), s(c.expected))
            << c.room << " from " << c.sender;
}

// One option is enough: its votes show whose votes were taken, and the question shows which side
// the rest of the poll came from.
PollData poll(bool sealed, QStringList votesOfA, const char *question = "Q") {
    return PollData{s(question), {PollOption{QStringLiteral("a"), QStringLiteral("A"), votesOfA}}, false, sealed};
}

TEST(IncomingProcessorTest, PollsMergeByWhichSideIsOpen) {
    struct Case {
        const char *name;
        std::optional<PollData> incoming;
        std::optional<PollData> stored;
        std::optional<PollData> expected;
    };
    // Only an open poll arriving over a sealed one replaces it whole. A sealed "new" with one
    // vote, arriving over an open "old" without votes, gives the open "old" with that vote.
    const Case cases[] = {
        {"none arrives", std::nullopt, poll(false, {}), poll(false, {})},
        {"none stored", poll(true, {QStringLiteral("1")}), std::nullopt, poll(true, {QStringLiteral("1")})},
        {"an open one replaces a sealed one", poll(false, {QStringLiteral("1")}, "new"), poll(true, {}, "old"),
         poll(false, {QStringLiteral("1")}, "new")},
        {"otherwise only the votes", poll(true, {QStringLiteral("1")}, "new"), poll(false, {}, "old"),
         poll(false, {QStringLiteral("1")}, "old")},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(IncomingProcessor::mergePoll(c.incoming, c.stored), c.expected) << c.name;
}

Message basic(MessageStatus status) {
    Message message;
    message.id = QStringLiteral("m");
    message.roomId = QStringLiteral("222");
    message.sender = QStringLiteral("222");
    message.text = QStringLiteral("text");
    // A fixed time, so that two copies differ only in what a test sets.
    message.timestamp = QDateTime::fromMSecsSinceEpoch(1000);
    message.status = status;
    return message;
}

TEST(IncomingProcessorTest, AMergeKeepsWhatTheArrivingCopyLacksAndNeverLowersTheStatus) {
    auto stored = basic(MessageStatus::read);
    stored.text = QStringLiteral("old");
    stored.isRead = true;
    stored.isPinned = true;
    stored.isEdited = true;
    stored.isFilePinned = true;
    stored.reactions = ReactionsMap{{QStringLiteral("me"), s("👍")}};
    stored.eventData = EventData{QStringLiteral("E"), {}};
    stored.locationData = LocationData{1, 2, std::nullopt};
    stored.imageUrl = QStringLiteral("old.jpg");
    auto incoming = basic(MessageStatus::delivered);

    // The arriving copy sets none of the flags and carries no reactions, event or location, so
    // these must come from the stored one. Its own text wins, but its lower status does not.
    auto merged = IncomingProcessor::mergeWithLocal(incoming, stored);
    EXPECT_EQ(merged.text, QStringLiteral("text"));
    EXPECT_EQ(merged.status, MessageStatus::read);
    EXPECT_TRUE(merged.isRead && merged.isPinned && merged.isEdited && merged.isFilePinned);
    EXPECT_EQ(merged.reactions, stored.reactions);
    EXPECT_EQ(merged.eventData, stored.eventData);
    EXPECT_EQ(merged.locationData, stored.locationData);
    EXPECT_FALSE(merged.imageUrl.has_value()) << "any other field is the arriving one";

    // Reactions that do arrive replace the stored map as a whole: the one from "me" is gone, not
    // joined with the new one.
    incoming.reactions = ReactionsMap{{QStringLiteral("222"), s("😂")}};
    incoming.locationData = LocationData{3, 4, std::nullopt};
    merged = IncomingProcessor::mergeWithLocal(incoming, stored);
    EXPECT_EQ(merged.reactions, incoming.reactions);
    EXPECT_EQ(merged.locationData, incoming.locationData);

    EXPECT_EQ(IncomingProcessor::mergeWithLocal(basic(MessageStatus::delivered), basic(MessageStatus::failed)).status,
              MessageStatus::delivered)
        << "failed ranks lowest";
    EXPECT_EQ(IncomingProcessor::mergeWithLocal(incoming, std::nullopt), incoming);
}

TEST(IncomingProcessorTest, MissingPayloadsComeFromTheStoredCopyUnlessTheMessageWasDeleted) {
    auto stored = basic(MessageStatus::delivered);
    stored.pollData = poll(false, {});
    stored.eventData = EventData{QStringLiteral("E"), {}};
    const IncomingProcessor::StructuredData arriving{std::nullopt, LocationData{1, 2, std::nullopt}, std::nullopt};

    const auto filled = IncomingProcessor::resolveStructuredData(arriving, QStringLiteral("hi"), stored);
    EXPECT_EQ(filled.event, stored.eventData);
    EXPECT_EQ(filled.location, arriving.location);
    EXPECT_EQ(filled.poll, stored.pollData);
    // A deleted message must not get its event or poll back from the stored copy, so the arriving
    // data passes through untouched.
    EXPECT_EQ(IncomingProcessor::resolveStructuredData(arriving, deletedMessageMarker, stored), arriving);
    EXPECT_EQ(IncomingProcessor::resolveStructuredData(arriving, QStringLiteral("hi"), std::nullopt), arriving);
}

TEST(IncomingProcessorTest, OnlyACopyFromTheSameChatAndSenderSupersedesAStoredMessage) {
    const auto stored = basic(MessageStatus::delivered);
    auto same = basic(MessageStatus::delivered);
    // The plus sign must not make this a different sender: 222 and +222 are one number. The two
    // copies below then change one property each.
    same.sender = QStringLiteral("+222");
    EXPECT_TRUE(IncomingProcessor::maySupersede(same, stored));
    auto otherChat = same;
    otherChat.roomId = QStringLiteral("333");
    EXPECT_FALSE(IncomingProcessor::maySupersede(otherChat, stored));
    auto otherSender = same;
    otherSender.sender = QStringLiteral("333");
    EXPECT_FALSE(IncomingProcessor::maySupersede(otherSender, stored));
}

} // namespace
} // namespace velorin
