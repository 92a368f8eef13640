/*
 * Covers `Message` as a value: how two identities make a room id, how `copyWith` builds a changed
 * copy, and which differences break equality. `sampleMessage` builds the same message at each
 * call, so tests change one copy and compare it with another. The last test covers `ReactionsMap`,
 * which remembers insertion order but compares without regard to it.
 */
#include "models/message.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

QString s(const char *text) {
    return QString::fromUtf8(text);
}

// Fills optional payloads as well as plain fields, so that the equality test has something to
// remove or alter. The designated initialisers must follow the order in which `Message` declares
// its fields.
Message sampleMessage() {
    return Message{
        .id = s("m1"),
        .roomId = s("420777"),
        .sender = s("420777"),
        .text = s("Ahoj"),
        .timestamp = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::LocalTime),
        .status = MessageStatus::delivered,
        .isRead = false,
        .reactions = ReactionsMap{{s("me"), s("👍")}, {s("420111"), s("❤")}},
        .imageUrl = s("https://x/a.jpg,https://x/b.jpg"),
        .audioSamples = QList<double>{0.25, 1.0},
        .replyToId = s("m0"),
        .pollData = PollData{s("Kdy?"), {PollOption{s("a"), s("Pá"), {}}}, false, false},
        .eventData = EventData{s("Grill"), {QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::LocalTime)}},
        .groupContentKey = s("a2V5"),
    };
}

TEST(Message, ResolveRoomId) {
    const struct {
        const char *own;
        const char *other;
        const char *room;
    } cases[] = {
        {"+4 20", "411", "411_420"},
        {"411", "+420", "411_420"},
        {"420", "group_abc", "group_abc"},
        {"group_7", "group_x1", "group_x1"},
        {"group_7", "Group_8", "7_8"},
        {"123", "(123)", "123_123"},
        {"9", "10", "10_9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Message::resolveRoomId(s(c.own), s(c.other)), s(c.room)) << c.own << " " << c.other;
}

TEST(Message, CopyWithChangesOnlyWhatIsGiven) {
    const auto original = sampleMessage();
    const auto copy = original.copyWith({.isPinned = true, .isRead = true, .status = MessageStatus::read});
    EXPECT_TRUE(copy.isPinned);
    EXPECT_TRUE(copy.isRead);
    EXPECT_EQ(copy.status, MessageStatus::read);
    // The expected message is changed by hand from the original, so comparing whole messages also
    // proves that no other field moved.
    auto expected = original;
    expected.isPinned = true;
    expected.isRead = true;
    expected.status = MessageStatus::read;
    EXPECT_EQ(copy, expected);

    // An absent payload is not given: copyWith never removes one.
    const auto samePayloads = original.copyWith({.isEdited = true, .pollData = std::nullopt});
    EXPECT_EQ(samePayloads.pollData, original.pollData);
    EXPECT_EQ(samePayloads.eventData, original.eventData);

    // An empty map does count as given, so this is how all reactions are cleared, in contrast to
    // an absent payload.
    const auto withLocation = original.copyWith({.locationData = LocationData{1, 2, std::nullopt},
                                                 .reactions = ReactionsMap{}});
    EXPECT_EQ(withLocation.locationData, (LocationData{1, 2, std::nullopt}));
    EXPECT_TRUE(withLocation.reactions.isEmpty());
}

TEST(Message, EqualityCoversEveryField) {
    const auto base = sampleMessage();
    EXPECT_EQ(base, sampleMessage());
    EXPECT_EQ(qHash(base), qHash(sampleMessage()));

    // Reactions compare as a set of entries, whatever their order.
    auto reordered = base;
    reordered.reactions = ReactionsMap{{s("420111"), s("❤")}, {s("me"), s("👍")}};
    EXPECT_EQ(reordered, base);

    // Each change touches one thing and must make the message unequal. Turning the timestamp into
    // UTC keeps the instant and still counts, the order of audio samples matters, and a zero size
    // or an empty text differs from a field that was not set.
    const std::function<void(Message &)> changes[] = {
        [](Message &m) { m.timestamp = m.timestamp.toUTC(); },
        [](Message &m) { m.timestamp = m.timestamp.addMSecs(1); },
        [](Message &m) { m.reactions.set(s("me"), s("😂")); },
        [](Message &m) { m.audioSamples = QList<double>{1.0, 0.25}; },
        [](Message &m) { m.audioSamples = std::nullopt; },
        [](Message &m) { m.imageUrl = std::nullopt; },
        [](Message &m) { m.fileSizeBytes = 0; },
        [](Message &m) { m.pollData->options[0].votes.append(s("1")); },
        [](Message &m) { m.locationData = LocationData{}; },
        [](Message &m) { m.isFilePinned = true; },
        [](Message &m) { m.pendingDecryptCiphertext = QString(); },
        [](Message &m) { m.groupContentKey = std::nullopt; },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        auto changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
    }
}

TEST(Message, TextFormNamesNoContent) {
    EXPECT_EQ(sampleMessage().toString(),
              s("Message(id: m1, roomId: 420777, sender: 420777, status: MessageStatus.delivered)"));
}

TEST(ReactionsMap, KeepsFirstOrderAndLastValue) {
    // The repeated "a" is merged on construction: it keeps the first place and takes the value
    // "3". `set` follows the same rule, so "b" stays second with "5" and only the new "c" is
    // appended.
    ReactionsMap reactions{{s("a"), s("1")}, {s("b"), s("2")}, {s("a"), s("3")}};
    reactions.set(s("c"), s("4"));
    reactions.set(s("b"), s("5"));
    ASSERT_EQ(reactions.size(), 3);
    EXPECT_EQ(reactions.entries()[0], (ReactionsMap::Entry{s("a"), s("3")}));
    EXPECT_EQ(reactions.entries()[1], (ReactionsMap::Entry{s("b"), s("5")}));
    EXPECT_EQ(reactions.entries()[2], (ReactionsMap::Entry{s("c"), s("4")}));
    reactions.remove(s("a"));
    EXPECT_FALSE(reactions.contains(s("a")));
    EXPECT_EQ(reactions.value(s("c")), s("4"));
    EXPECT_EQ(reactions.value(s("zz")), std::nullopt);
}

} // namespace
} // namespace velorin
