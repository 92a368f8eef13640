/*
 * Pins the sync record format in both directions and then the effect of a record on a stored row.
 * toJson is compared with literal texts, so key names, key order and number forms are all fixed;
 * fromJson is run over a table of records that must give a companion row or be refused. The store
 * test joins the two: a row goes through toJson and fromJson into a database, and a second,
 * sparser record is then laid over it. The row builders feed both the text comparison and the
 * store test, so a changed value there also changes the golden texts.
 */
#include "infra/sync/sync_processor.h"

#include "data/local/daos/message_dao.h"
#include "data/local/tables/message_table.h"
#include "support/database_fixture.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// Leaves the optional columns unset, so toJson has only the seven basic keys to write. A false
// isRead is still written, as "read":0, unlike the edit and pin flags, which vanish when false.
MessageEntry minimalRow() {
    MessageEntry row;
    row.id = QStringLiteral("m1");
    row.chatId = QStringLiteral("111_222");
    row.sender = QStringLiteral("111");
    row.messageText = QStringLiteral("Hi");
    row.timestamp = 1700000000000;
    row.status = MessageStatus::sent;
    row.isRead = false;
    return row;
}

// Fills the optional columns too, so that the second golden text shows every key. The store test
// sends this row through fromJson and expects it back equal, which works because a group chat id
// is not rewritten on reading.
MessageEntry fullRow() {
    MessageEntry row;
    row.id = QStringLiteral("m2");
    row.chatId = QStringLiteral("group_x");
    row.sender = QStringLiteral("222");
    row.messageText = QStringLiteral("Full");
    row.timestamp = 1700000000001;
    row.status = MessageStatus::read;
    row.isRead = true;
    row.reactions = ReactionsMap{{QStringLiteral("222"), QStringLiteral("👍")}};
    row.imageUrl = QStringLiteral("a.jpg,b.jpg");
    row.videoUrl = QStringLiteral("v.mp4");
    row.audioUrl = QStringLiteral("a.m4a");
    row.gifUrl = QStringLiteral("g.gif");
    row.replyToId = QStringLiteral("m0");
    // The waveform has no key in the record. toJson drops it, and the store test has to put it
    // back by hand.
    row.audioSamples = QList<double>{0.25, 0.5};
    row.isEdited = true;
    row.isPinned = true;
    row.isFilePinned = true;
    row.pollData = PollData{QStringLiteral("Q?"),
                            {PollOption{QStringLiteral("o1"), QStringLiteral("Yes"), {QStringLiteral("222")}}},
                            false,
                            false};
    // The date is written as milliseconds since the epoch, so it returns from the record without a
    // time zone playing any part.
    row.eventData = EventData{QStringLiteral("Party"), {QDateTime::fromMSecsSinceEpoch(1700000000000)}};
    // Both coordinates are exact in binary, so their printed form is short and comparing them
    // after a round trip needs no tolerance.
    row.locationData = LocationData{50.5, 14.25, QStringLiteral("Praha")};
    row.pendingDecryptCiphertext = QStringLiteral("cipher");
    row.fileUrl = QStringLiteral("https://f/f.pdf");
    row.fileName = QStringLiteral("f.pdf");
    row.fileSizeBytes = 1234;
    row.groupContentKey = QStringLiteral("a2V5");
    return row;
}

// The ordered JSON type keeps keys as inserted, so comparing the dumped text also checks their
// order. Reactions, poll, event and location are texts that hold JSON of their own, which is why
// their quotes are escaped in the golden.
TEST(SyncProcessorTest, WritesTheRecordKeysInOrderEachOnlyWhenItHasSomethingToSay) {
    struct Case {
        const char *name;
        MessageEntry row;
        const char *golden;
    };
    const Case cases[] = {
        {"the seven keys of a bare message", minimalRow(),
         R"({"id":"m1","chatId":"111_222","sender":"111","text":"Hi","ts":1700000000000,"st":2,"read":0})"},
        {"every key, the waveform left out", fullRow(),
         R"({"id":"m2","chatId":"group_x","sender":"222","text":"Full","ts":1700000000001,"st":4,"read":1,)"
         R"("img":"a.jpg,b.jpg","vid":"v.mp4","gif":"g.gif","aud":"a.m4a","file":"https://f/f.pdf","fname":"f.pdf",)"
         R"("fsz":1234,"rpl":"m0","rx":"{\"222\":\"👍\"}",)"
         R"("pollData":"{\"question\":\"Q?\",\"options\":[{\"id\":\"o1\",\"text\":\"Yes\",\"votes\":[\"222\"]}],\"allowsMultiple\":false}",)"
         R"("eventData":"{\"title\":\"Party\",\"dates\":[1700000000000]}",)"
         R"("locationData":"{\"lat\":50.5,\"lng\":14.25,\"addr\":\"Praha\"}",)"
         R"("ed":1,"pin":1,"fpin":1,"pdc":"cipher","gck":"a2V5"})"},
    };
    for (const auto &c : cases) EXPECT_EQ(SyncProcessor::toJson(c.row).dump(), std::string(c.golden)) << c.name;
}

// Most records are the smallest accepted one, with id, chatId, sender and ts, changed in one
// place, so the outcome can be put down to that change. An empty check stands for a refusal.
TEST(SyncProcessorTest, ReadsARecordOrRefusesItWhole) {
    using Check = std::function<void(const MessageEntryCompanion &)>;
    struct Case {
        const char *name;
        const char *record;
        // Decides which part of a two-part room id is the partner. With "+1 11" the room 111_222
        // becomes 222, since the plus and the space do not count; with 333 neither part matches
        // and the first, 111, is taken.
        const char *ownPhone;
        // None: the record must be refused.
        Check check;
    };
    // The returned check keeps only the pointer. The expected texts are string literals, which
    // live as long as the program, so the check can run after this call has ended.
    const auto room = [](const char *expected) -> Check {
        return [expected](const MessageEntryCompanion &row) {
            EXPECT_EQ(row.chatId.value(), QString::fromUtf8(expected));
        };
    };
    const auto status = [](MessageStatus expected) -> Check {
        return [expected](const MessageEntryCompanion &row) { EXPECT_EQ(row.status.value(), expected); };
    };
    const Case cases[] = {
        {"partner of a server room", R"({"id":"a","chatId":"111_222","sender":"1","ts":5})", "+1 11", room("222")},
        {"first part that is not the own number", R"({"id":"a","chatId":"111_222","sender":"1","ts":5})", "333",
         room("111")},
        {"both parts own", R"({"id":"a","chatId":"111_111","sender":"1","ts":5})", "111", room("111")},
        {"group id unchanged", R"({"id":"a","chatId":"group_abc_def","sender":"1","ts":5})", "111",
         room("group_abc_def")},
        {"bare phone unchanged", R"({"id":"a","chatId":"222","sender":"1","ts":5})", "111", room("222")},
        {"status missing is pending", R"({"id":"a","chatId":"2","sender":"1","ts":5})", "1",
         status(MessageStatus::pending)},
        {"status 5 is failed", R"({"id":"a","chatId":"2","sender":"1","ts":5,"st":5})", "1",
         status(MessageStatus::failed)},
        {"status 6", R"({"id":"a","chatId":"2","sender":"1","ts":5,"st":6})", "1", nullptr},
        {"status -1", R"({"id":"a","chatId":"2","sender":"1","ts":5,"st":-1})", "1", nullptr},
        {"read as a JSON boolean", R"({"id":"a","chatId":"2","sender":"1","ts":5,"read":true})", "1", nullptr},
        {"read missing is unread", R"({"id":"a","chatId":"2","sender":"1","ts":5})", "1",
         [](const MessageEntryCompanion &row) {
             // Present and false means the column is written: a record without "read" marks a
             // stored row unread instead of leaving it as it was.
             ASSERT_TRUE(row.isRead.present());
             EXPECT_FALSE(row.isRead.value());
         }},
        {"a real time", R"({"id":"a","chatId":"2","sender":"1","ts":5.5})", "1", nullptr},
        {"no time", R"({"id":"a","chatId":"2","sender":"1"})", "1", nullptr},
        {"no id", R"({"chatId":"2","sender":"1","ts":5})", "1", nullptr},
        {"a number as chat", R"({"id":"a","chatId":2,"sender":"1","ts":5})", "1", nullptr},
        {"reactions that are no object", R"({"id":"a","chatId":"2","sender":"1","ts":5,"rx":"[1]"})", "1", nullptr},
        {"reactions not as text", R"({"id":"a","chatId":"2","sender":"1","ts":5,"rx":{"2":"x"}})", "1", nullptr},
        {"a poll that is no JSON", R"({"id":"a","chatId":"2","sender":"1","ts":5,"pollData":"{"})", "1", nullptr},
        {"absent reactions clear them, absent text is empty, absent columns are null",
         R"({"id":"a","chatId":"2","sender":"1","ts":5})", "1",
         [](const MessageEntryCompanion &row) {
             // A companion column has three states. Reactions are present but empty, which clears
             // them; the group key below is present but null, which stores null; the poll, event,
             // location and waveform are not present, so a stored value stays.
             ASSERT_TRUE(row.reactions.present());
             EXPECT_TRUE(row.reactions.value().isEmpty());
             EXPECT_EQ(row.messageText.value(), QString());
             ASSERT_TRUE(row.groupContentKey.present());
             EXPECT_FALSE(row.groupContentKey.value());
             EXPECT_FALSE(row.pollData.present());
             EXPECT_FALSE(row.eventData.present());
             EXPECT_FALSE(row.locationData.present());
             EXPECT_FALSE(row.audioSamples.present());
         }},
        {"the legacy poll, event and location keys",
         R"({"id":"a","chatId":"2","sender":"1","ts":5,"poll":"{\"question\":\"Old?\"}",)"
         R"("event":"{\"title\":\"E\",\"dates\":[]}","loc":"{\"lat\":1.5,\"lng\":2}"})",
         "1",
         [](const MessageEntryCompanion &row) {
             ASSERT_TRUE(row.pollData.present());
             EXPECT_EQ(row.pollData.value()->question, QStringLiteral("Old?"));
             ASSERT_TRUE(row.eventData.present());
             EXPECT_EQ(row.eventData.value()->title, QStringLiteral("E"));
             ASSERT_TRUE(row.locationData.present());
             EXPECT_EQ(row.locationData.value()->lat, 1.5);
         }},
        {"a latitude too small for a real reads as 0",
         R"({"id":"a","chatId":"2","sender":"1","ts":5,"loc":"{\"lat\":\"1e-400\",\"lng\":14.5}"})", "1",
         [](const MessageEntryCompanion &row) {
             ASSERT_TRUE(row.locationData.present());
             // The column can be present and still hold null, so the inner value needs its own
             // check before it is dereferenced.
             ASSERT_TRUE(row.locationData.value());
             // The coordinate comes as text here. 1e-400 lies below the smallest double and rounds
             // to 0, which is accepted, while 1e999 in the next case exceeds the largest double
             // and refuses the record.
             EXPECT_EQ(row.locationData.value()->lat, 0);
             EXPECT_EQ(row.locationData.value()->lng, 14.5);
         }},
        {"a latitude too large for a real", R"({"id":"a","chatId":"2","sender":"1","ts":5,"loc":"{\"lat\":\"1e999\",\"lng\":1}"})",
         "1", nullptr},
        {"the new poll key wins over the legacy one",
         R"({"id":"a","chatId":"2","sender":"1","ts":5,"pollData":"{\"question\":\"New\"}","poll":"{\"question\":\"Old\"}"})",
         "1",
         [](const MessageEntryCompanion &row) { EXPECT_EQ(row.pollData.value()->question, QStringLiteral("New")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The outer record is valid JSON in every case, even where the poll text inside is broken,
        // so each refusal comes from fromJson and not from this parse.
        const auto row = SyncProcessor::fromJson(Json::parse(c.record), QString::fromUtf8(c.ownPhone));
        if (!c.check) {
            EXPECT_FALSE(row);
            continue;
        }
        // A failure here ends the whole test, while an ASSERT inside a check leaves only that
        // check and the remaining cases still run.
        ASSERT_TRUE(row);
        c.check(*row);
    }
}

class SyncProcessorStoreTest : public test::DatabaseTest {};

// What a record does to a stored row: every column replaced but the
// waveform, and a poll the record does not carry kept.
TEST_F(SyncProcessorStoreTest, ARecordReplacesTheStoredRowButKeepsTheWaveformAndAnUncarriedPoll) {
    auto database = makeDatabase();
    auto &dao = database->messageDao();
    const MessageEntry original = fullRow();
    auto row = SyncProcessor::fromJson(SyncProcessor::toJson(original), QStringLiteral("111"));
    ASSERT_TRUE(row);
    // Without this the comparison of whole rows below would fail, as the record carried no
    // waveform.
    row->audioSamples = original.audioSamples;
    const QList<MessageEntryCompanion> rows{*row};
    test::waitFor(dao.insertMessages(rows));
    auto stored = test::waitFor(dao.getMessageById(QStringLiteral("m2")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, original);

    // The same id makes this an update of the stored row. Its ts of 7 is far below the stored
    // 1700000000001 and the text still changes, so an older time does not hold a record back.
    const auto update = SyncProcessor::fromJson(
        Json::parse(R"({"id":"m2","chatId":"group_x","sender":"222","text":"Changed","ts":7,"st":3})"),
        QStringLiteral("111"));
    ASSERT_TRUE(update);
    const QList<MessageEntryCompanion> updates{*update};
    test::waitFor(dao.insertMessages(updates));
    stored = test::waitFor(dao.getMessageById(QStringLiteral("m2")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->messageText, QStringLiteral("Changed"));
    EXPECT_TRUE(stored->reactions.isEmpty());
    // The image, group key and pin were all set before. A key missing from the record resets them,
    // in contrast to the poll and event checked below.
    EXPECT_FALSE(stored->imageUrl);
    EXPECT_FALSE(stored->groupContentKey);
    EXPECT_FALSE(stored->isPinned);
    EXPECT_EQ(stored->pollData, original.pollData);
    EXPECT_EQ(stored->eventData, original.eventData);
    EXPECT_EQ(stored->audioSamples, original.audioSamples);
}

} // namespace
} // namespace velorin
