/*
 * Feeds JSON message frames to WebSocketMessageParser and checks what comes back: room and peer,
 * body text, sealed payloads, session state, log lines and thrown errors. Most tests share a
 * fixture with a fake cipher, whose contentKey, address and failure members script what opening a
 * sealed key yields and whose openings list records the attempts. A fixed clock and locale make
 * filled-in times and placeholder texts predictable. The last tests replace the fake with real
 * session devices: one seals a content key, another opens it through the parser, and the changed
 * session state travels back in the result until the caller commits it.
 */
#include "infra/websocket/websocket_message_parser.h"

#include "core/crypto/content_crypto.h"
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/utils/app_exception.h"
#include "data/local/ratchet_session_store.h"
#include "data/services/session_cipher.h"
#include "models/format_exception.h"
#include "support/fakes/fake_incoming_session_cipher.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// Written with a plus and spaces, while frames below spell the same number 420777123 or
// +420-777-123. Those frames still count as own messages, so the comparison has to work on digits
// and not on the raw text.
const QString kOwnPhone = QStringLiteral("+420 777 123");
// Holds for the English locale the fixture starts with; another UI language yields a different
// text.
const QString kPlaceholder = QStringLiteral("[Cannot decrypt message]");

// GoogleTest builds a new fixture object for each test, so changes to the cipher or the locale do
// not leak into the next one. Within a single test they persist, and openings from several parse
// calls add up.
class MessageParserTest : public ::testing::Test {
protected:
    // Runs the asynchronous parse to its end. An error raised inside it comes out of waitFor as an
    // exception, which the EXPECT_THROW checks depend on.
    ParsedIncomingMessage parse(Json frame, SessionUpdate pending = {}) {
        auto parsing = WebSocketMessageParser::parseIncomingMessage(std::move(frame), kOwnPhone, cipher,
                                                                    std::move(pending), clock, locale);
        return test::waitFor(std::move(parsing));
    }

    // Produces the sealed form of body, event, location and reaction texts. Polls are sealed
    // through ContentCrypto::sealPoll instead.
    static QString sealed(const QString &text, const QByteArray &key) { return CryptoUtils::encrypt(text, key); }

    // Starts with the address 420777123.desk-1 and without a content key, so a sealed key opens to
    // nothing until a test sets contentKey. The test keeps its own pointer in order to inspect
    // openings after the parse.
    std::shared_ptr<test::FakeIncomingSessionCipher> cipher = std::make_shared<test::FakeIncomingSessionCipher>();
    // Milliseconds since the epoch; this is the time a message gets when its frame carries none.
    std::shared_ptr<const Clock> clock = std::make_shared<test::ManualClock>(1700000000000);
    // Not const, unlike the clock, because one test switches the language between parses.
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    // Payloads must be sealed with the same bytes that the fake cipher hands out as contentKey,
    // otherwise they do not open.
    const QByteArray key = QByteArray(32, '\x07');
};

// In a one-to-one chat the room is the other side's number in digits, while a sender taken as peer
// keeps its spelling: "+420 111 222" gives room 420111222 and peer "+420 111 222". For an own
// message the recipient takes the sender's place, and there the peer is reduced to digits too.
TEST_F(MessageParserTest, RoomAndPeerComeFromTheSenderOrForOwnMessagesFromTheRecipient) {
    struct Case {
        const char *name;
        Json frame;
        QString room;
        QString peer;
    };
    // A roomId survives for the group id but is replaced for the one-to-one chat, so both sides of
    // such a chat need not agree on a server room name.
    const Case cases[] = {
        {"server room of a one-to-one chat is not kept",
         {{"from", "+420 111 222"}, {"roomId", "111222_420777123"}, {"isEncrypted", false}},
         QStringLiteral("420111222"), QStringLiteral("+420 111 222")},
        {"group room kept", {{"sender", "420111222"}, {"roomId", "group_abc"}}, QStringLiteral("group_abc"),
         QStringLiteral("420111222")},
        {"sender wins over from", {{"sender", "111"}, {"from", "222"}}, QStringLiteral("111"), QStringLiteral("111")},
        {"null sender falls back to from", {{"sender", nullptr}, {"from", "222"}}, QStringLiteral("222"),
         QStringLiteral("222")},
        {"own message written differently belongs to its recipient",
         {{"from", "420777123"}, {"to", "+420 555 666"}}, QStringLiteral("420555666"), QStringLiteral("420555666")},
        {"own message without recipient keeps its sender as peer", {{"from", "+420-777-123"}},
         QStringLiteral("420777123"), QStringLiteral("+420-777-123")},
        {"a recipient on someone else's message changes nothing", {{"from", "111"}, {"to", "222"}},
         QStringLiteral("111"), QStringLiteral("111")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse(c.frame);
        EXPECT_EQ(parsed.roomId, c.room);
        EXPECT_EQ(parsed.peer, c.peer);
    }
}

// Values are converted leniently where that loses nothing important: the numeric id 42 becomes
// text, and fractions are cut off rather than rounded, so 1234.7 gives 1234. In audioSamples the
// entry "x" is skipped and spaces are trimmed, leaving 0.5, 1 and 2.25.
TEST_F(MessageParserTest, PlainFieldsAreTakenAsSent) {
    // nlohmann reads a brace list made up of pairs that start with a string as an object, which is
    // how the frames in these tests are written.
    const auto parsed = parse({{"from", "111"},
                               {"messageId", 42},
                               {"text", "hello"},
                               {"isEncrypted", "false"},
                               {"timestamp", 1700000123456.9},
                               {"imageUrl", "https://x/a.jpg,https://x/b.jpg"},
                               {"gif", "https://x/g.gif"},
                               {"fileUrl", "https://x/f"},
                               {"fileName", "f.pdf"},
                               {"fileSize", 1234.7},
                               {"replyToId", ""},
                               {"senderName", "Anna"},
                               {"audioSamples", "0.5, x ,1,  2.25 "}});
    EXPECT_EQ(parsed.messageId, QStringLiteral("42"));
    EXPECT_EQ(parsed.sender, QStringLiteral("111"));
    EXPECT_EQ(parsed.text, QStringLiteral("hello"));
    EXPECT_FALSE(parsed.pendingDecryptCiphertext);
    EXPECT_EQ(parsed.timestamp, QDateTime::fromMSecsSinceEpoch(1700000123456));
    // QDateTime equality compares instants, so the comparison above would also pass for a UTC
    // value; the time spec needs its own check.
    EXPECT_EQ(parsed.timestamp.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(parsed.imageUrl, QStringLiteral("https://x/a.jpg,https://x/b.jpg"));
    EXPECT_EQ(parsed.gifUrl, QStringLiteral("https://x/g.gif"));
    EXPECT_EQ(parsed.fileName, QStringLiteral("f.pdf"));
    EXPECT_EQ(parsed.fileSize, 1234);
    // One field was not sent and the other was sent empty; an empty replyToId counts as no reply.
    EXPECT_FALSE(parsed.videoUrl);
    EXPECT_FALSE(parsed.replyToId);
    EXPECT_EQ(parsed.senderName, QStringLiteral("Anna"));
    EXPECT_EQ(parsed.audioSamples, (QList<double>{0.5, 1, 2.25}));
    EXPECT_FALSE(parsed.groupContentKey);
    // The frame holds no sealed key, so the cipher must not be asked at all.
    EXPECT_TRUE(cipher->openings.isEmpty());
}

// A made-up id consists of the sender, the timestamp as sent and a further part that is not pinned
// down here, hence the prefix checks. The id records what the frame said: without a timestamp it
// contains "null", although the message itself takes the clock's time.
TEST_F(MessageParserTest, MissingIdsAndTimeAreMadeUp) {
    const auto parsed = parse({{"from", "111"}, {"isEncrypted", false}});
    EXPECT_TRUE(parsed.messageId.startsWith(QStringLiteral("fallback_111_null_"))) << parsed.messageId.toStdString();
    EXPECT_EQ(parsed.timestamp, QDateTime::fromMSecsSinceEpoch(1700000000000));

    const auto withTime = parse({{"from", "111"}, {"timestamp", 5}, {"isEncrypted", false}});
    EXPECT_TRUE(withTime.messageId.startsWith(QStringLiteral("fallback_111_5_")));
    // The id field stands in when messageId is absent.
    EXPECT_EQ(parse({{"from", "111"}, {"id", "abc"}}).messageId, QStringLiteral("abc"));
}

// An absent or null isEncrypted counts as encrypted, while the number 1 does not. A group text is
// shown as it came even when the frame says it is encrypted. Hiding means that the placeholder
// replaces the text and the original moves to pendingDecryptCiphertext.
TEST_F(MessageParserTest, WithoutSealedKeysOnlyOneToOneMessagesThatSayEncryptedAreHidden) {
    struct Case {
        const char *name;
        Json frame;
        bool hidden;
    };
    const Case cases[] = {
        {"isEncrypted absent", {{"from", "111"}, {"text", "c1ph3r"}}, true},
        {"isEncrypted null", {{"from", "111"}, {"text", "c1ph3r"}, {"isEncrypted", nullptr}}, true},
        {"isEncrypted true", {{"from", "111"}, {"text", "c1ph3r"}, {"isEncrypted", true}}, true},
        {"isEncrypted \"true\"", {{"from", "111"}, {"text", "c1ph3r"}, {"isEncrypted", "true"}}, true},
        {"isEncrypted false", {{"from", "111"}, {"text", "c1ph3r"}, {"isEncrypted", false}}, false},
        {"isEncrypted \"false\"", {{"from", "111"}, {"text", "c1ph3r"}, {"isEncrypted", "false"}}, false},
        {"isEncrypted 1", {{"from", "111"}, {"text", "c1ph3r"}, {"isEncrypted", 1}}, false},
        {"group", {{"from", "111"}, {"text", "c1ph3r"}, {"roomId", "group_g"}, {"isEncrypted", true}}, false},
        {"single key without an own address",
         {{"from", "111"}, {"text", "c1ph3r"}, {"contentKey", "env"}, {"isEncrypted", false}},
         false},
    };
    // A single contentKey is filed under this device's own address. With no address it cannot be
    // assigned, so the last case behaves like a frame without keys and nothing is opened.
    cipher->address.reset();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse(c.frame);
        EXPECT_EQ(parsed.text, c.hidden ? kPlaceholder : QStringLiteral("c1ph3r"));
        EXPECT_EQ(parsed.pendingDecryptCiphertext, c.hidden ? std::optional<QString>(QStringLiteral("c1ph3r"))
                                                            : std::nullopt);
        // A text shown as it came is marked; a hidden one shows nothing of it.
        EXPECT_EQ(parsed.arrivedUnsealed, !c.hidden);
    }
    EXPECT_TRUE(cipher->openings.isEmpty());

    // There is nothing to hide in an empty body, so it stays empty even though the absent
    // isEncrypted would hide a non-empty one.
    const auto empty = parse({{"from", "111"}, {"text", ""}});
    EXPECT_EQ(empty.text, QString());
    EXPECT_FALSE(empty.pendingDecryptCiphertext);
}

// The map of sealed keys has priority, and the single key is used when the map is missing or empty
// and the own address is known.
TEST_F(MessageParserTest, OnlyNonEmptyTextEntriesAreSealedKeysAndASingleKeyIsThisDevicesCopy) {
    const Json keys = {{"420111.a", "env-a"}, {"420111.b", ""}, {"420111.c", 5}, {"420111.d", nullptr}};
    const auto own = std::optional<QString>(QStringLiteral("420777123.desk-1"));
    const auto single = std::optional<QString>(QStringLiteral("env-single"));
    // Of the four entries one is a non-empty text; the empty, numeric and null ones are skipped
    // without an error. Since one key remains, the single key is ignored.
    EXPECT_EQ(WebSocketMessageParser::contentKeysFrom(&keys, single, own),
              (QMap<QString, QString>{{QStringLiteral("420111.a"), QStringLiteral("env-a")}}));

    const Json none = Json::object();
    EXPECT_EQ(WebSocketMessageParser::contentKeysFrom(&none, single, own),
              (QMap<QString, QString>{{*own, *single}}));
    EXPECT_TRUE(WebSocketMessageParser::contentKeysFrom(nullptr, single, std::nullopt).isEmpty());
    // The optional is set here but holds an empty text, which counts as no key.
    EXPECT_TRUE(WebSocketMessageParser::contentKeysFrom(nullptr, QString(), own).isEmpty());
    // A text in place of the map yields no keys and does not throw.
    const Json text = "env";
    EXPECT_TRUE(WebSocketMessageParser::contentKeysFrom(&text, std::nullopt, own).isEmpty());
}

// One opened content key serves all the sealed parts of the message; the fields do not carry keys
// of their own.
TEST_F(MessageParserTest, AnOpenedKeyOpensBodyEventLocationPollAndReactions) {
    cipher->contentKey = key;
    PollData poll{QStringLiteral("Lunch?"),
                  {PollOption{QStringLiteral("o1"), QStringLiteral("Pizza"), {QStringLiteral("420111")}}},
                  false,
                  false};
    const EventData event{QStringLiteral("Party"), {QDateTime::fromMSecsSinceEpoch(1700000000000)}};
    // The payloads are mixed: the location is plain JSON text among sealed fields, and one
    // reaction is a number. Having an opened key must not stop unsealed values from being read.
    Json frame = {{"from", "+420 111"},
                  {"messageId", "m1"},
                  {"text", sealed(QStringLiteral("secret hello"), key).toStdString()},
                  {"contentKeys", {{"420777123.desk-1", "env-mine"}, {"420777123.phone", "env-phone"}}},
                  {"pollData", ContentCrypto::sealPoll(poll, key).toJson()},
                  {"eventData", sealed(QString::fromStdString(event.toJson().dump()), key).toStdString()},
                  {"locationData", R"({"lat":50.1,"lng":14.4})"},
                  {"reactions", {{"420111", sealed(QStringLiteral("👍"), key).toStdString()}, {"420222", 7}}}};
    const auto parsed = parse(frame);

    // Two sealed keys still lead to one opening, because the cipher receives the whole map at
    // once. The assertion also guards the index accesses that follow.
    ASSERT_EQ(cipher->openings.size(), 1);
    EXPECT_EQ(cipher->openings[0].messageId, QStringLiteral("m1"));
    EXPECT_EQ(cipher->openings[0].senderDigits, QStringLiteral("420111"));
    EXPECT_EQ(cipher->openings[0].sealedKeys.size(), 2);
    EXPECT_EQ(parsed.text, QStringLiteral("secret hello"));
    EXPECT_FALSE(parsed.pendingDecryptCiphertext);
    EXPECT_FALSE(parsed.arrivedUnsealed);
    // The key is returned as Base64 text of its raw bytes.
    EXPECT_EQ(parsed.groupContentKey, QString::fromLatin1(key.toBase64()));
    EXPECT_EQ(parsed.pollData, poll);
    EXPECT_EQ(parsed.eventData, event);
    ASSERT_TRUE(parsed.locationData);
    EXPECT_EQ(parsed.locationData->lat, 50.1);
    // The numeric reaction 7 is not ciphertext and is kept as the text "7".
    EXPECT_EQ(parsed.reactions, (ReactionsMap{{QStringLiteral("420111"), QStringLiteral("👍")},
                                              {QStringLiteral("420222"), QStringLiteral("7")}}));
}

// The parse takes session changes that are not yet stored, lets the cipher build on them and
// returns the combined state in sessions. A caller handling several messages can so pass the
// result of one on to the next.
TEST_F(MessageParserTest, TheSessionStateOfAnOpeningTravelsWithTheMessageOnTopOfWhatWasPending) {
    SessionUpdate pending;
    pending.advance(QStringLiteral("420999.fake"), 4, QStringLiteral("left by an earlier entry"));
    const Json frame = {{"from", "+420 111"}, {"text", ""}, {"contentKey", "env"}};

    cipher->contentKey = key;
    const auto opened = parse(frame, pending);
    // The cipher must see the pending state before it opens anything; otherwise it would work from
    // older session state than the preceding message left.
    EXPECT_EQ(cipher->openings.at(0).basis, pending);
    SessionUpdate expected = pending;
    // The fake reports its first opening under 420111.fake. The earlier entry for 420999.fake has
    // to remain beside it.
    expected.advance(QStringLiteral("420111.fake"), 1, QStringLiteral("state after open #1"));
    EXPECT_EQ(opened.sessions, expected);

    // Nothing opened, nothing added.
    cipher->contentKey.reset();
    EXPECT_EQ(parse(frame, pending).sessions, pending);
    // A CryptoException is absorbed by the parse, so the pending state must come back whole
    // instead of being lost with the failed opening.
    cipher->failure = std::make_exception_ptr(CryptoException(QStringLiteral("bad envelope")));
    EXPECT_EQ(parse(frame, pending).sessions, pending);
    EXPECT_EQ(parse({{"from", "111"}, {"text", "plain"}}, pending).sessions, pending);
}

// Here the key opens but the text was not sealed with it. The result keeps both the original text
// and the key, next to the placeholder that is shown.
TEST_F(MessageParserTest, ABodyThatDoesNotOpenKeepsItsCiphertextAndTheKey) {
    cipher->contentKey = key;
    test::LogCapture log;
    const auto parsed = parse({{"from", "111"}, {"text", "bm90IGEgYmxvYg=="}, {"contentKey", "env"}});
    // A lone contentKey reaches the cipher as a map with one entry under this device's address.
    EXPECT_EQ(cipher->openings.at(0).sealedKeys,
              (QMap<QString, QString>{{QStringLiteral("420777123.desk-1"), QStringLiteral("env")}}));
    EXPECT_EQ(parsed.text, kPlaceholder);
    EXPECT_EQ(parsed.pendingDecryptCiphertext, QStringLiteral("bm90IGEgYmxvYg=="));
    EXPECT_EQ(parsed.groupContentKey, QString::fromLatin1(key.toBase64()));
    EXPECT_TRUE(log.contains(QStringLiteral("[WebSocketMessageParser] body did not open with the content key: ")));
}

// The keys name another device of the account, and the fake yields no content key. A sealed poll
// has no placeholder form, so it is left out, while the body is hidden and its ciphertext kept.
TEST_F(MessageParserTest, NoCopyForThisDeviceHidesTheBodyAndDropsASealedPoll) {
    const PollData poll{QStringLiteral("Q"), {PollOption{QStringLiteral("o1"), QStringLiteral("A"), {}}}, false, false};
    const auto parsed = parse({{"from", "111"},
                               {"text", "c1ph3r"},
                               {"contentKeys", {{"420777123.other", "env"}}},
                               {"pollData", ContentCrypto::sealPoll(poll, key).toJson()}});
    EXPECT_EQ(parsed.text, kPlaceholder);
    EXPECT_EQ(parsed.pendingDecryptCiphertext, QStringLiteral("c1ph3r"));
    EXPECT_FALSE(parsed.groupContentKey);
    EXPECT_FALSE(parsed.pollData);
    EXPECT_FALSE(parsed.arrivedUnsealed);

    // An unsealed poll is still readable without a key. The frame has no text, so no placeholder
    // appears either.
    const auto plainPoll = parse({{"from", "111"}, {"contentKeys", {{"420777123.other", "env"}}}, {"pollData", poll.toJson()}});
    EXPECT_EQ(plainPoll.pollData, poll);
    EXPECT_EQ(plainPoll.text, QString());
    EXPECT_FALSE(plainPoll.pendingDecryptCiphertext);
    EXPECT_TRUE(plainPoll.arrivedUnsealed) << "keys for other devices vouch for nothing shown here";
}

// A failed opening differs from having no copy: the placeholder is shown even where the body is
// empty, so the failure stays visible to the user.
TEST_F(MessageParserTest, ACopyThatDoesNotOpenIsLoggedAndHidesEvenAnEmptyBody) {
    cipher->failure = std::make_exception_ptr(CryptoException(QStringLiteral("bad envelope")));
    test::LogCapture log;
    const auto parsed = parse({{"from", "111"}, {"text", ""}, {"contentKey", "env"}});
    EXPECT_EQ(parsed.text, kPlaceholder);
    // The optional is set and holds an empty text. An unset optional would not compare equal to
    // QString().
    EXPECT_EQ(parsed.pendingDecryptCiphertext, QString());
    EXPECT_FALSE(parsed.groupContentKey);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[WebSocketMessageParser] content key could not be opened: CryptoException: bad envelope")));
}

// Unlike a CryptoException, this error is passed on to the caller, so a storage failure does not
// end up as an undecryptable message.
TEST_F(MessageParserTest, AnyOtherCipherFailureFailsTheParse) {
    cipher->failure = std::make_exception_ptr(AppException(QStringLiteral("database gone")));
    EXPECT_THROW(parse({{"from", "111"}, {"text", "x"}, {"contentKey", "env"}}), AppException);
}

// An opening advances session state, so the field types are checked first and a malformed frame
// leaves the cipher untouched.
TEST_F(MessageParserTest, AFieldOfTheWrongKindFailsBeforeAnyKeyIsOpened) {
    // Numbers sent as text are refused for fileSize and timestamp. The two large timestamps lie
    // one millisecond beyond the accepted range of 8640000000000000 in either direction.
    const std::pair<const char *, Json> wrong[] = {
        {"sender", 5},          {"from", true},           {"to", 5},          {"roomId", 5},
        {"replyToId", 5},       {"text", Json::array()},  {"imageUrl", 5},    {"videoUrl", 5},
        {"audioUrl", 5},        {"gifUrl", 5},            {"fileUrl", 5},     {"fileName", 5},
        {"senderName", 5},      {"fileSize", "10"},       {"timestamp", "1"}, {"audioSamples", Json::array()},
        {"contentKey", 5},      {"timestamp", 8640000000000001.0},             {"timestamp", -8640000000000001.0},
    };
    // With a key available, an opening that came too early would succeed and show up in openings.
    cipher->contentKey = key;
    for (const auto &[field, value] : wrong) {
        SCOPED_TRACE(field);
        Json frame = {{"contentKeys", {{"420777123.desk-1", "env"}}}};
        frame[field] = value;
        // A valid sender is added so that the field under test is the sole cause of the failure.
        // The two sender fields are exempt: adding from would overwrite its own bad value.
        // string_view compares the characters, where the bare pointers would compare addresses.
        if (std::string_view(field) != "sender" && std::string_view(field) != "from") frame["from"] = "111";
        EXPECT_THROW(parse(frame), FormatException);
    }
    EXPECT_TRUE(cipher->openings.isEmpty());
    EXPECT_THROW(parse(Json::array()), FormatException);
    // The limit itself is still accepted.
    EXPECT_NO_THROW(parse({{"from", "111"}, {"timestamp", 8640000000000000.0}, {"isEncrypted", false}}));
}

// The text "true" does not pin a message, although isEncrypted does accept it. Unexpected kinds
// such as an object mean not pinned and do not fail the parse.
TEST_F(MessageParserTest, PinnedOnlyForTrueOneOrTheTextOne) {
    const std::pair<Json, bool> cases[] = {{true, true},   {1, true},        {1.0, true},   {"1", true},
                                           {false, false}, {2, false},       {"true", false}, {nullptr, false},
                                           {0, false},     {Json::object(), false}};
    for (const auto &[value, pinned] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(parse({{"from", "111"}, {"isPinned", value}}).isPinned, pinned);
    }
    EXPECT_FALSE(parse({{"from", "111"}}).isPinned);
}

// A poll that cannot be read is left out and logged, while the rest of the message survives. A
// null pollData counts as absent, so poll_data is tried next.
TEST_F(MessageParserTest, PollsComeFromAnObjectOrItsJsonTextAndBadOnesAreLeftOut) {
    const PollData poll{QStringLiteral("Q"), {PollOption{QStringLiteral("o1"), QStringLiteral("A"), {}}}, true, false};
    const QString pollText = QString::fromStdString(poll.toJson().dump());
    EXPECT_EQ(parse({{"from", "1"}, {"pollData", pollText.toStdString()}}).pollData, poll);
    EXPECT_EQ(parse({{"from", "1"}, {"poll_data", poll.toJson()}}).pollData, poll);
    EXPECT_EQ(parse({{"from", "1"}, {"pollData", nullptr}, {"poll_data", poll.toJson()}}).pollData, poll);

    // Capturing starts after the good polls, so the count of 3 belongs to the three bad ones
    // below.
    test::LogCapture log;
    EXPECT_FALSE(parse({{"from", "1"}, {"pollData", "{not json"}}).pollData);
    EXPECT_FALSE(parse({{"from", "1"}, {"pollData", "[1]"}}).pollData);
    EXPECT_FALSE(parse({{"from", "1"}, {"pollData", 5}}).pollData);
    EXPECT_EQ(log.count(QStringLiteral("[WebSocketMessageParser] Poll parsing failed: ")), 3);
}

// Polls of `count` options whose texts are `length` characters long.
PollData pollOf(int count, int length) {
    // Option ids are simply the index, so two calls with the same arguments give equal polls,
    // which the comparison with a parsed poll relies on.
    PollData poll{QStringLiteral("Q"), {}, false, false};
    for (int i = 0; i < count; ++i)
        poll.options.append(PollOption{QString::number(i), QString(length, QLatin1Char('x')), {}});
    return poll;
}

// Exceeding a bound is treated more strictly than being unreadable: the whole message is refused
// with a FormatException. The limits are 100 options, 1000 characters per option, latitude from
// -90 to 90 and longitude from -180 to 180. They apply to sealed content as well, so they have to
// be checked after it is opened.
TEST_F(MessageParserTest, APollOrLocationPastItsBoundsDropsTheMessageAndIsLogged) {
    cipher->contentKey = key;
    const auto sealedPoll = [&](const PollData &poll) { return ContentCrypto::sealPoll(poll, key).toJson(); };
    const auto sealedText = [&](const char *text) { return sealed(QString::fromLatin1(text), key).toStdString(); };
    struct Case {
        const char *name;
        const char *field;
        Json value;
    };
    // Coordinates may arrive as text, so NaN and infinity must be caught in different letter
    // cases, with signs and with surrounding spaces. "1e999" overflows a double and is refused as
    // out of bounds, not passed over as unreadable.
    const Case refused[] = {
        {"101 options", "pollData", pollOf(101, 1).toJson()},
        {"20,000 options as text", "poll_data", pollOf(20000, 1).toJson().dump()},
        {"101 sealed options", "pollData", sealedPoll(pollOf(101, 1))},
        {"an option of 1001 characters", "pollData", pollOf(2, 1001).toJson()},
        {"a sealed option of 1001 characters", "pollData", sealedPoll(pollOf(2, 1001))},
        {"latitude 1e308", "locationData", {{"lat", 1e308}, {"lng", 14}}},
        {"latitude NaN", "locationData", {{"lat", "NaN"}, {"lng", 14}}},
        {"longitude infinite", "locationData", {{"lat", 50}, {"lng", "-Infinity"}}},
        {"latitude the text nan", "locationData", {{"lat", "nan"}, {"lng", 14}}},
        {"latitude the text inf", "locationData", {{"lat", "inf"}, {"lng", 14}}},
        {"longitude the text -INFINITY", "locationData", {{"lat", 50}, {"lng", " -INFINITY "}}},
        {"latitude the text +NaN sealed", "locationData", sealedText(R"({"lat":"+NaN","lng":14})")},
        {"latitude the text 1e999, past any real", "locationData", {{"lat", "1e999"}, {"lng", 14}}},
        {"latitude just past the pole", "location_data", R"({"lat":90.000001,"lng":0})"},
        {"latitude below the south pole", "locationData", {{"latitude", -91}, {"longitude", 0}}},
        {"longitude past 180", "locationData", {{"lat", 0}, {"lng", 180.5}}},
        {"longitude -1e308 sealed", "locationData", sealedText(R"({"lat":0,"lng":-1e308})")},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        // A new capture for each case makes the expected count of one apply to that case alone.
        test::LogCapture log;
        Json frame = {{"from", "111"}, {"messageId", "m1"}, {"contentKey", "env"}};
        frame[c.field] = c.value;
        EXPECT_THROW(parse(frame), FormatException);
        EXPECT_EQ(log.count(QStringLiteral("out of bounds, the message is dropped:")), 1);
    }

    // The bounds are inclusive: 100 options of 1000 characters pass, as do 90 and 180 in both
    // directions. "1e-400" is too small for a double, but it lies near zero and therefore within
    // the range, so underflow must not be handled like overflow.
    const Case taken[] = {
        {"100 options of 1000 characters", "pollData", pollOf(100, 1000).toJson()},
        {"100 sealed options of 1000 characters", "pollData", sealedPoll(pollOf(100, 1000))},
        {"the north-east corner", "locationData", {{"lat", 90}, {"lng", 180}}},
        {"the south-west corner", "locationData", {{"lat", -90.0}, {"lng", -180.0}}},
        {"a point near zero", "locationData", sealedText(R"({"lat":1e-7,"lng":-2.5e-8})")},
        {"a latitude the text 1e-400, too small for a real", "locationData", {{"lat", "1e-400"}, {"lng", 14}}},
        {"a longitude the text -1e-400 sealed", "locationData", sealedText(R"({"lat":50,"lng":"-1e-400"})")},
    };
    for (const auto &c : taken) {
        SCOPED_TRACE(c.name);
        Json frame = {{"from", "111"}, {"messageId", "m1"}, {"contentKey", "env"}};
        frame[c.field] = c.value;
        const auto parsed = parse(frame);
        // Each case fills one of the two fields, and the field name decides which.
        EXPECT_TRUE(parsed.pollData || parsed.locationData);
        if (parsed.pollData) {
            // Comparing the whole poll would reveal options or texts that had been cut down to the
            // limit.
            EXPECT_EQ(*parsed.pollData, pollOf(100, 1000));
        }
    }
}

// Both spellings of the field names are accepted, and the value may be an object, JSON text or
// ciphertext.
TEST_F(MessageParserTest, EventsAndLocationsOpenSealedOrReadPlainJson) {
    const EventData event{QStringLiteral("Party"), {QDateTime::fromMSecsSinceEpoch(1700000000000)}};
    const std::string eventJson = event.toJson().dump();
    EXPECT_EQ(parse({{"from", "1"}, {"event_data", event.toJson()}}).eventData, event);
    EXPECT_EQ(parse({{"from", "1"}, {"eventData", eventJson}}).eventData, event);

    cipher->contentKey = key;
    // The event is plain JSON although a key was opened, so text that is not ciphertext must still
    // be tried as JSON.
    const Json withKey = {{"from", "1"}, {"contentKey", "env"}, {"eventData", eventJson}};
    EXPECT_EQ(parse(withKey).eventData, event);

    test::LogCapture log;
    // A garbled event and an empty location are left out one by one, and the message itself still
    // parses.
    const auto broken = parse({{"from", "1"}, {"contentKey", "env"}, {"eventData", "garbage"}, {"locationData", ""}});
    EXPECT_FALSE(broken.eventData);
    EXPECT_FALSE(broken.locationData);
    EXPECT_TRUE(log.contains(QStringLiteral("[WebSocketMessageParser] Event parsing failed: invalid JSON at byte")));

    const QString location = sealed(QStringLiteral(R"({"lat":1,"lng":2,"addr":"Home"})"), key);
    const auto sealedLocation = parse({{"from", "1"}, {"contentKey", "env"}, {"location_data", location.toStdString()}});
    ASSERT_TRUE(sealedLocation.locationData);
    EXPECT_EQ(sealedLocation.locationData->addr, QStringLiteral("Home"));
}

// A null reaction is dropped, and an empty text or an array gives no reactions. Broken JSON text
// is logged and also gives none, so reactions do not cost the message.
TEST_F(MessageParserTest, ReactionsLeaveOutNullsAndSurviveBadText) {
    EXPECT_EQ(parse({{"from", "1"}, {"reactions", {{"a", "❤"}, {"b", nullptr}}}}).reactions,
              (ReactionsMap{{QStringLiteral("a"), QStringLiteral("❤")}}));
    EXPECT_EQ(parse({{"from", "1"}, {"reactions", R"({"a":"x"})"}}).reactions,
              (ReactionsMap{{QStringLiteral("a"), QStringLiteral("x")}}));
    EXPECT_TRUE(parse({{"from", "1"}, {"reactions", ""}}).reactions.isEmpty());
    EXPECT_TRUE(parse({{"from", "1"}, {"reactions", Json::array({1})}}).reactions.isEmpty());

    test::LogCapture log;
    EXPECT_TRUE(parse({{"from", "1"}, {"reactions", "{oops"}}).reactions.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[WebSocketMessageParser] reaction parsing failed: ")));
}

TEST_F(MessageParserTest, ThePlaceholderFollowsTheUiLanguage) {
    // The parser reads the language at parse time, so changing the shared locale object is enough
    // to affect the next message.
    locale->set(QLocale(QLocale::Czech));
    EXPECT_EQ(parse({{"from", "1"}, {"text", "x"}}).text, QStringLiteral("[Nelze dešifrovat zprávu]"));
    // tryDecrypt returns the input unchanged as ciphertext, whatever the language.
    EXPECT_EQ(WebSocketMessageParser::tryDecrypt(QStringLiteral("x"), locale->strings()).ciphertext,
              QStringLiteral("x"));
}

// --- over the real session stack ----------------------------------------------------

const QString kPeer = QStringLiteral("420700111");
const QString kDesk = QStringLiteral("420600222");

// A peer's phone seals a message for the desktop's account; the desktop opens
// it through the parser as it arrives over the socket.
class MessageParserOverSessionsTest : public test::TempDirTest {
protected:
    // File names are built from phone and device id, so devices of one account do not share a
    // database. The device is published to the common directory before it is returned, and it has
    // to exist before a message is sealed if it is to receive a copy.
    test::SessionDevice &device(const QString &phone, const QString &deviceId, const EcKeyPair &identity) {
        const QString name = phone + QLatin1Char('_') + deviceId;
        test::SessionDevice::Options options{tempPath(name + QStringLiteral(".sqlite")),
                                             tempPath(name + QStringLiteral(".json")),
                                             phone,
                                             deviceId,
                                             identity,
                                             directory,
                                             {}};
        // Tests keep references to earlier devices while adding more. The vector may move its
        // pointers when it grows, but the devices they own stay where they are.
        devices.push_back(std::make_unique<test::SessionDevice>(std::move(options)));
        devices.back()->publish();
        return *devices.back();
    }

    // The device owns its cipher; the parse only borrows it here.
    static std::shared_ptr<IncomingSessionCipher> cipherOf(test::SessionDevice &device) {
        // Aliasing an empty shared_ptr gives a pointer that counts no references and deletes
        // nothing. The device must therefore outlive any parse that uses it.
        return std::shared_ptr<IncomingSessionCipher>(std::shared_ptr<void>(), &device.cipher());
    }

    // Waits for the parse to finish, so the borrowed cipher is not used after the call. The frame
    // is taken by value, which lets a test send the same one to a second device.
    ParsedIncomingMessage parseOn(test::SessionDevice &device, Json frame) {
        const SessionUpdate nothingPending;
        auto parsing = WebSocketMessageParser::parseIncomingMessage(std::move(frame), QStringLiteral("+") + kDesk,
                                                                    cipherOf(device), nothingPending);
        return test::waitFor(std::move(parsing));
    }

    // Handed to each device, so that one can find the keys another has published.
    std::shared_ptr<test::InMemoryPrekeyDirectory> directory = std::make_shared<test::InMemoryPrekeyDirectory>();
    std::vector<std::unique_ptr<test::SessionDevice>> devices;
    const EcKeyPair peerIdentity = CryptoUtils::generateKeyPair();
    // Identities belong to the account and not to the device: desk and laptop both use this one.
    const EcKeyPair deskIdentity = CryptoUtils::generateKeyPair();
};

TEST_F(MessageParserOverSessionsTest, AMessageSealedByAPeerOpensWithEveryPayload) {
    auto &phone = device(kPeer, QStringLiteral("p1"), peerIdentity);
    auto &desk = device(kDesk, QStringLiteral("desk"), deskIdentity);
    // The address pairs the bare digits of the phone number with the device id.
    EXPECT_EQ(cipherOf(desk)->myAddress(), (SessionAddress{kDesk, QStringLiteral("desk")}));

    const QByteArray key = CryptoUtils::generateContentKey();
    // The desk is already published at this point, so the sealed keys include a copy for it.
    const auto sealed = test::waitFor(phone.cipher().sealContentKey(key, {kDesk}));
    const PollData poll{QStringLiteral("Lunch?"), {PollOption{QStringLiteral("o1"), QStringLiteral("Pizza"), {}}}, false,
                        false};
    const EventData event{QStringLiteral("Party"), {QDateTime::fromMSecsSinceEpoch(1700000000000)}};
    const LocationData location{50.08, 14.42, QStringLiteral("Praha")};
    // The payloads are all encrypted with one content key; contentKeys carries the copies of that
    // key, each sealed for a device.
    const Json frame = {{"from", kPeer.toStdString()},
                        {"to", kDesk.toStdString()},
                        {"messageId", "m1"},
                        {"text", CryptoUtils::encrypt(QStringLiteral("hello desk"), key).toStdString()},
                        {"pollData", ContentCrypto::sealPoll(poll, key).toJson()},
                        {"eventData", CryptoUtils::encrypt(QString::fromStdString(event.toJson().dump()), key).toStdString()},
                        {"locationData", CryptoUtils::encrypt(QString::fromStdString(location.toJson().dump()), key).toStdString()},
                        {"reactions", {{kPeer.toStdString(), CryptoUtils::encrypt(QStringLiteral("👍"), key).toStdString()}}},
                        {"isEncrypted", true},
                        {"contentKeys", sealed.toJson()}};

    const auto parsed = parseOn(desk, frame);
    EXPECT_EQ(parsed.text, QStringLiteral("hello desk"));
    EXPECT_EQ(parsed.groupContentKey, QString::fromLatin1(key.toBase64()));
    EXPECT_EQ(parsed.roomId, kPeer);
    EXPECT_EQ(parsed.pollData, poll);
    EXPECT_EQ(parsed.eventData, event);
    EXPECT_EQ(parsed.locationData, location);
    EXPECT_EQ(parsed.reactions, (ReactionsMap{{kPeer, QStringLiteral("👍")}}));

    // The phone's copy of the same message is not this device's: nothing opens.
    auto &otherDesk = device(kDesk, QStringLiteral("laptop"), deskIdentity);
    const auto elsewhere = parseOn(otherDesk, frame);
    EXPECT_EQ(elsewhere.text, QStringLiteral("[Cannot decrypt message]"));
    EXPECT_FALSE(elsewhere.groupContentKey);
}

// Checks the whole life of a session: opened by a message, committed to the store, then removed
// together with the peer's known devices.
TEST_F(MessageParserOverSessionsTest, ForgettingAPeerDropsItsSessions) {
    auto &phone = device(kPeer, QStringLiteral("p1"), peerIdentity);
    auto &desk = device(kDesk, QStringLiteral("desk"), deskIdentity);
    const auto sealed = test::waitFor(phone.cipher().sealContentKey(CryptoUtils::generateContentKey(), {kDesk}));
    const auto parsed = parseOn(desk, {{"from", kPeer.toStdString()}, {"contentKeys", sealed.toJson()}});
    EXPECT_TRUE(parsed.groupContentKey);
    // The parse returns the new session state in its result; writing it to the store is the
    // caller's step and has to come before the lookup.
    test::waitFor(desk.store().commit(parsed.sessions));
    // Proves that there is a session to forget. Without it, the final check for an empty list
    // could pass on a store that never held one.
    ASSERT_EQ(test::waitFor(desk.store().knownDevicesOf(kPeer)).size(), 1);

    test::waitFor(cipherOf(desk)->forgetSessionsWith(kPeer));
    EXPECT_TRUE(test::waitFor(desk.store().knownDevicesOf(kPeer)).isEmpty());
}

} // namespace
} // namespace velorin
