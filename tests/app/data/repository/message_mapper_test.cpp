#include "data/repository/message_mapper.h"

#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/tables/message_table.h"
#include "models/message.h"
#include "support/database_fixture.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// Every optional field set, every flag away from its default.
Message fullMessage() {
    Message message;
    message.id = QStringLiteral("m1");
    message.roomId = QStringLiteral("420222");
    message.sender = QStringLiteral("420111");
    message.text = QStringLiteral("look");
    // The odd 123 milliseconds would be lost if the time were stored in whole seconds, and the
    // comparison would then fail.
    message.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
    message.status = MessageStatus::delivered;
    message.isRead = true;
    message.reactions = ReactionsMap{{QStringLiteral("me"), QStringLiteral("👍")}};
    message.imageUrl = QStringLiteral("https://x/i.jpg");
    message.videoUrl = QStringLiteral("https://x/v.mp4");
    message.audioUrl = QStringLiteral("https://x/a.m4a");
    message.gifUrl = QStringLiteral("https://x/g.gif");
    message.fileUrl = QStringLiteral("https://x/f.pdf");
    message.fileName = QStringLiteral("f.pdf");
    message.fileSizeBytes = 1234;
    message.audioSamples = QList<double>{0.25, 0.5};
    message.replyToId = QStringLiteral("m0");
    message.isEdited = true;
    message.isPinned = true;
    message.isFilePinned = true;
    message.pollData = PollData{QStringLiteral("Which?"), {PollOption{QStringLiteral("o1"), QStringLiteral("Tea"), {QStringLiteral("420222")}}}, true, false};
    message.eventData = EventData{QStringLiteral("Party"), {QDateTime::fromMSecsSinceEpoch(1'700'100'000'000)}};
    message.locationData = LocationData{50.08, 14.42, QStringLiteral("Praha")};
    message.pendingDecryptCiphertext = QStringLiteral("c1");
    message.groupContentKey = QStringLiteral("a2V5");
    return message;
}

class MessageMapperTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        m_database = makeDatabase();
    }
    MessageDao &dao() { return m_database->messageDao(); }
    // A missing row fails the test but does not stop it, so an empty entry is mapped in its place
    // rather than reading an empty optional.
    Message stored(const QString &id) {
        auto entry = test::waitFor(dao().getMessageById(id));
        EXPECT_TRUE(entry.has_value());
        return MessageMapper::toDomain(entry.value_or(MessageEntry{}));
    }
    void store(const Message &message) { test::waitFor(dao().insertMessage(MessageMapper::toCompanion(message))); }

private:
    std::unique_ptr<AppDatabase> m_database;
};

// Since fullMessage() sets the optional fields and flags, a field forgotten in either direction of
// the mapping shows up as a difference here.
TEST_F(MessageMapperTest, AMessageReadsBackAsItWasStored) {
    store(fullMessage());
    EXPECT_EQ(stored(QStringLiteral("m1")), fullMessage());
}

// A later copy of a message may come without its media, poll or key, and that must not wipe what
// is already stored. The text is replaced, which shows that the second store did take effect.
TEST_F(MessageMapperTest, AnUpdateWithoutMediaOrPayloadsKeepsTheStoredOnes) {
    store(fullMessage());
    Message bare = fullMessage();
    bare.text = QStringLiteral("again");
    bare.imageUrl = std::nullopt;
    bare.videoUrl = std::nullopt;
    bare.audioUrl = std::nullopt;
    bare.gifUrl = std::nullopt;
    bare.fileUrl = std::nullopt;
    bare.fileName = std::nullopt;
    bare.fileSizeBytes = std::nullopt;
    bare.audioSamples = std::nullopt;
    bare.replyToId = std::nullopt;
    bare.pollData = std::nullopt;
    bare.eventData = std::nullopt;
    bare.locationData = std::nullopt;
    bare.groupContentKey = std::nullopt;
    bare.pendingDecryptCiphertext = std::nullopt;
    store(bare);

    Message expected = fullMessage();
    expected.text = QStringLiteral("again");
    // The pending ciphertext is always carried, so a null clears it.
    expected.pendingDecryptCiphertext = std::nullopt;
    EXPECT_EQ(stored(QStringLiteral("m1")), expected);
}

// The marker text alone sets off the clearing: the second message still carries its media, poll
// and other content, yet none of it may be left in the row. The key and the reactions are not
// content and stay.
TEST_F(MessageMapperTest, StoringADeletedMessageClearsItsContentButKeepsItsKey) {
    store(fullMessage());
    Message deleted = fullMessage();
    deleted.text = deletedMessageMarker;
    store(deleted);

    const Message read = stored(QStringLiteral("m1"));
    EXPECT_EQ(read.text, deletedMessageMarker);
    // The optionals are read as flags joined by "or", so a single one that still holds a value
    // fails the line.
    EXPECT_FALSE(read.imageUrl || read.videoUrl || read.audioUrl || read.gifUrl || read.fileUrl || read.fileName);
    EXPECT_FALSE(read.fileSizeBytes || read.audioSamples || read.replyToId);
    EXPECT_FALSE(read.pollData || read.eventData || read.locationData);
    EXPECT_EQ(read.groupContentKey, fullMessage().groupContentKey);
    EXPECT_EQ(read.reactions, fullMessage().reactions);
}

} // namespace
} // namespace velorin
