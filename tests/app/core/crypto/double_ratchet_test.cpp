/*
 * Exercises the double ratchet between two peers in memory: Alice knows only the public half of
 * Bob's signed prekey, Bob holds the pair, and both begin from one secret. Messages go from
 * encrypt() on one side straight into decrypt() on the other, in order or not. toJson() is the
 * window on the private state: tests compare its dump around a refused message and read the
 * skipped keys from it in stored order. The later tests pin the JSON forms and what reading them
 * forgives or rejects.
 */
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/double_ratchet.h"
#include "models/format_exception.h"
#include "models/json_parse.h"
#include "crypto_test_bytes.h"
#include "support/ui_language.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// Given for a message number below the next one expected when no stored key fits it, so replays
// and evicted keys end here alike.
const QString kBackwards = QStringLiteral("Message number went backwards.");
// The limit counts the keys one message would make the receiver store: 1000 pass, 1001 do not.
const QString kTooMany = QStringLiteral("Too many missing messages to catch up.");

// Alice starts the session to Bob's signed prekey; Bob answers once he has
// heard from her.
struct Session {
    // Members are initialised in the order they are declared, so the pair and the secret must stay
    // above the two ratchets built from them. Copying a Session copies both ratchets, which gives
    // a test an independent branch of the same conversation.
    EcKeyPair bobSigned = CryptoUtils::generateKeyPair();
    QByteArray secret = CryptoUtils::generateContentKey();
    DoubleRatchet alice = DoubleRatchet::initiator(bobSigned.publicKey, secret);
    DoubleRatchet bob = DoubleRatchet::responder(bobSigned, secret);
};

// Message i has the text prefix + i. When the sender is at the start of a chain, i is also its
// header number n, and the tests below index by it.
std::vector<RatchetMessage> sendMany(DoubleRatchet &sender, int count, const QString &prefix) {
    std::vector<RatchetMessage> messages;
    messages.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) messages.push_back(sender.encrypt(prefix + QString::number(i)));
    return messages;
}

// Returns the text of a CryptoException, or a marker no real message equals, so a call that
// wrongly succeeds shows up as a plain mismatch. Exceptions of other types pass through and fail
// the test.
QString failureOf(const std::function<void()> &operation) {
    try {
        operation();
    } catch (const CryptoException &error) {
        return error.message();
    }
    return QStringLiteral("<no CryptoException>");
}

// The order of the result is meaningful: ordered_json keeps keys as they were inserted, oldest
// first. The JSON is held in a local because items() only refers to it.
std::vector<std::string> skippedKeysOf(const DoubleRatchet &ratchet) {
    const Json json = ratchet.toJson();
    std::vector<std::string> keys;
    for (const auto &[key, value] : json["skipped"].items()) keys.push_back(key);
    return keys;
}

// Builds the name a skipped key is stored under: the sender's ratchet key, a bar and the message
// number, such as "KEY|5".
std::string skippedKey(const RatchetMessage &message) {
    return (message.h.dh + QLatin1Char('|') + QString::number(message.h.n)).toStdString();
}

TEST(DoubleRatchet, PingPongStepsTheRatchetAtEveryTurn) {
    Session s;
    const auto a0 = s.alice.encrypt(QStringLiteral("a0"));
    const auto a1 = s.alice.encrypt(QStringLiteral("a1"));
    // The first header is compared with its own key, so this line checks only the two counters.
    // The next one shows that the ratchet key stays the same within a chain.
    EXPECT_EQ(a0.h, (RatchetHeader{a0.h.dh, 0, 0}));
    EXPECT_EQ(a1.h, (RatchetHeader{a0.h.dh, 0, 1}));

    // A responder has no remote ratchet key until the first message arrives, so there is nothing
    // yet to derive a sending chain from.
    EXPECT_EQ(failureOf([&] { s.bob.encrypt(QStringLiteral("too early")); }),
              QStringLiteral("This session cannot send yet: no message has been received to ratchet against."));
    EXPECT_EQ(s.bob.decrypt(a0), QStringLiteral("a0"));
    EXPECT_EQ(s.bob.decrypt(a1), QStringLiteral("a1"));

    const auto b0 = s.bob.encrypt(QStringLiteral("b0"));
    EXPECT_EQ(b0.h.n, 0);
    EXPECT_EQ(b0.h.pn, 0);
    // Hearing from Alice made Bob take a new ratchet key; the signed prekey serves only to open
    // the session.
    EXPECT_NE(b0.h.dh, s.bobSigned.publicKey);
    EXPECT_EQ(s.alice.decrypt(b0), QStringLiteral("b0"));

    const auto a2 = s.alice.encrypt(QStringLiteral("a2"));
    // Alice sent a0 and a1 on her previous chain, so pn is 2. The new chain has a new key and
    // counts from 0 again.
    EXPECT_EQ(a2.h.pn, 2);
    EXPECT_EQ(a2.h.n, 0);
    EXPECT_NE(a2.h.dh, a0.h.dh);
    EXPECT_EQ(s.bob.decrypt(a2), QStringLiteral("a2"));

    const auto b1 = s.bob.encrypt(QStringLiteral("b1"));
    // Bob's previous chain carried b0 alone, hence 1.
    EXPECT_EQ(b1.h.pn, 1);
    EXPECT_EQ(s.alice.decrypt(b1), QStringLiteral("b1"));
}

TEST(DoubleRatchet, OutOfOrderMessagesOpenFromStoredKeysOnce) {
    Session s;
    const auto m = sendMany(s.alice, 5, QStringLiteral("m"));
    EXPECT_EQ(s.bob.decrypt(m[3]), QStringLiteral("m3"));
    // Bob expected number 0 and got 3, so the keys for 0, 1 and 2 are set aside in that order.
    EXPECT_EQ(skippedKeysOf(s.bob), (std::vector<std::string>{skippedKey(m[0]), skippedKey(m[1]), skippedKey(m[2])}));
    EXPECT_EQ(s.bob.decrypt(m[0]), QStringLiteral("m0"));
    // m4 follows directly on m3 and comes from the chain, while m0, m1 and m2 use up their stored
    // keys.
    EXPECT_EQ(s.bob.decrypt(m[4]), QStringLiteral("m4"));
    EXPECT_EQ(s.bob.decrypt(m[1]), QStringLiteral("m1"));
    EXPECT_EQ(s.bob.decrypt(m[2]), QStringLiteral("m2"));
    EXPECT_TRUE(skippedKeysOf(s.bob).empty());

    // Replays find no key: neither of a stored one used up nor of the chain.
    const std::string before = s.bob.toJson().dump();
    // After m4 the next expected number is 5, and 4 is below it without a stored key. The refusal
    // must not change the state.
    EXPECT_EQ(failureOf([&] { s.bob.decrypt(m[4]); }), kBackwards);
    EXPECT_EQ(s.bob.toJson().dump(), before);
    EXPECT_EQ(failureOf([&] { s.bob.decrypt(m[1]); }), kBackwards);
    // Callers tell a replay from a session that lost its way by its type.
    EXPECT_THROW(s.bob.decrypt(m[1]), StaleMessageException);
}

TEST(DoubleRatchet, AMessageOfThePreviousChainOpensAfterTheDhStep) {
    Session s;
    const auto a = sendMany(s.alice, 3, QStringLiteral("a"));
    EXPECT_EQ(s.bob.decrypt(a[0]), QStringLiteral("a0"));
    EXPECT_EQ(s.alice.decrypt(s.bob.encrypt(QStringLiteral("b0"))), QStringLiteral("b0"));
    const auto next = s.alice.encrypt(QStringLiteral("a3"));
    // pn tells Bob that the old chain had 3 messages. He has read one, so before stepping he
    // stores the keys for numbers 1 and 2; without pn those two could not be opened later.
    EXPECT_EQ(next.h.pn, 3);
    EXPECT_EQ(s.bob.decrypt(next), QStringLiteral("a3"));
    EXPECT_EQ(skippedKeysOf(s.bob), (std::vector<std::string>{skippedKey(a[1]), skippedKey(a[2])}));
    EXPECT_EQ(s.bob.decrypt(a[2]), QStringLiteral("a2"));
    EXPECT_EQ(s.bob.decrypt(a[1]), QStringLiteral("a1"));
}

TEST(DoubleRatchet, AGapOfAThousandIsCaughtUpAndOneMoreIsRefused) {
    Session s;
    // Numbers 0 to 1002, enough to go one past the limit both from the start of a chain and from
    // its second message.
    const auto m = sendMany(s.alice, 1003, QStringLiteral("m"));

    // A first message is a DH step into a new chain.
    {
        // Works on a copy, so that the second half of the test starts with a Bob who has received
        // nothing.
        Session fresh = s;
        const std::string before = fresh.bob.toJson().dump();
        // Number 1001 would leave 0 to 1000 behind, 1001 keys, and is refused. Number 1000 leaves
        // 0 to 999, exactly 1000 keys, and opens.
        EXPECT_EQ(failureOf([&] { fresh.bob.decrypt(m[1001]); }), kTooMany);
        // The limit must be enforced before the DH step takes effect, or a refused message would
        // already have moved the root key.
        EXPECT_EQ(fresh.bob.toJson().dump(), before);
        EXPECT_EQ(fresh.bob.decrypt(m[1000]), QStringLiteral("m1000"));
        EXPECT_EQ(skippedKeysOf(fresh.bob).size(), 1000u);
    }

    // Within the current chain.
    EXPECT_EQ(s.bob.decrypt(m[0]), QStringLiteral("m0"));
    const std::string before = s.bob.toJson().dump();
    // With m0 read the next number is 1: m1002 would skip 1 to 1001, which is 1001 keys, and m1001
    // skips 1 to 1000, which is 1000.
    EXPECT_EQ(failureOf([&] { s.bob.decrypt(m[1002]); }), kTooMany);
    EXPECT_EQ(s.bob.toJson().dump(), before);
    EXPECT_EQ(s.bob.decrypt(m[1001]), QStringLiteral("m1001"));
    EXPECT_EQ(s.bob.decrypt(m[1002]), QStringLiteral("m1002"));
    EXPECT_EQ(s.bob.decrypt(m[1]), QStringLiteral("m1"));
}

TEST(DoubleRatchet, TheSkippedKeyBeyondTwoThousandEvictsTheOldestEvenAfterAReload) {
    Session s;
    const auto chainA = sendMany(s.alice, 1001, QStringLiteral("a"));
    // Stores the keys for a0 to a999. Bob's answer then makes Alice start a new chain, since a
    // single gap cannot exceed 1000 and it takes two chains to reach 2000 keys.
    EXPECT_EQ(s.bob.decrypt(chainA[1000]), QStringLiteral("a1000"));
    EXPECT_EQ(s.alice.decrypt(s.bob.encrypt(QStringLiteral("b0"))), QStringLiteral("b0"));
    const auto chainB = sendMany(s.alice, 1003, QStringLiteral("b"));
    // Adds b0 to b999. Chain A was read up to its last message, so the step itself adds nothing,
    // and the total is exactly 2000.
    EXPECT_EQ(s.bob.decrypt(chainB[1000]), QStringLiteral("b1000"));

    auto keys = skippedKeysOf(s.bob);
    ASSERT_EQ(keys.size(), 2000u);
    EXPECT_EQ(keys.front(), skippedKey(chainA[0]));
    EXPECT_EQ(keys[999], skippedKey(chainA[999]));
    EXPECT_EQ(keys[1000], skippedKey(chainB[0]));
    EXPECT_EQ(keys.back(), skippedKey(chainB[999]));

    // The stored order is the eviction order.
    const Json saved = s.bob.toJson();
    // Goes through text, not just a JSON value, because the order of the keys has to survive being
    // written and parsed.
    DoubleRatchet reloaded = DoubleRatchet::fromJson(Json::parse(saved.dump()));
    EXPECT_EQ(reloaded.toJson().dump(), saved.dump());

    // The next number is 1001, so b1002 stores one key, for b1001. That would be number 2001, and
    // a0, the oldest, goes out.
    EXPECT_EQ(reloaded.decrypt(chainB[1002]), QStringLiteral("b1002"));
    keys = skippedKeysOf(reloaded);
    ASSERT_EQ(keys.size(), 2000u);
    EXPECT_EQ(keys.front(), skippedKey(chainA[1]));
    EXPECT_EQ(keys.back(), skippedKey(chainB[1001]));
    EXPECT_EQ(failureOf([&] { reloaded.decrypt(chainA[0]); }), kBackwards);
    EXPECT_EQ(reloaded.decrypt(chainA[1]), QStringLiteral("a1"));
    EXPECT_EQ(reloaded.decrypt(chainB[1001]), QStringLiteral("b1001"));
}

TEST(DoubleRatchet, FailuresLeaveTheStateAndAreEnglishInEveryLanguage) {
    if (!test::runsInUiLanguage(QLocale::Czech)) return;
    Session s;
    const auto m0 = s.alice.encrypt(QStringLiteral("m0"));
    EXPECT_EQ(s.bob.decrypt(m0), QStringLiteral("m0"));

    auto damaged = s.alice.encrypt(QStringLiteral("m1"));
    // The header stays genuine and next in line; only the ciphertext is swapped for one under an
    // unrelated key, so the failure comes from authentication and not from the counters.
    damaged.c = CryptoUtils::encrypt(QStringLiteral("forged"), CryptoUtils::generateContentKey());
    const std::string before = s.bob.toJson().dump();
    // The failed decryption reports in the UI language, unlike the ratchet's own messages, which
    // stay as they are under Czech.
    EXPECT_TRUE(failureOf([&] { s.bob.decrypt(damaged); }).startsWith(QStringLiteral("Ověření zprávy selhalo")));
    // The chain must not advance on a forged message, or anyone able to inject one could make the
    // genuine message with that number unreadable.
    EXPECT_EQ(s.bob.toJson().dump(), before);

    EXPECT_EQ(failureOf([&] { s.bob.decrypt(m0); }), kBackwards);

    // Only the peer's answer creates the initiator's receiving chain.
    const RatchetMessage fromSignedPrekey{RatchetHeader{s.bobSigned.publicKey, 0, 0}, m0.c};
    EXPECT_EQ(failureOf([&] { s.alice.decrypt(fromSignedPrekey); }),
              QStringLiteral("No receiving chain for this message."));
}

TEST(DoubleRatchetJson, AFreshResponderWritesEveryKeyWithNulls) {
    Session s;
    const Json json = s.bob.toJson();
    std::vector<std::string> keys;
    for (const auto &[key, value] : json.items()) keys.push_back(key);
    // Key order is part of the stored form, and unset values are written as null instead of being
    // left out.
    EXPECT_EQ(keys, (std::vector<std::string>{"rootKey", "selfPub", "selfPriv", "remotePub", "sendChain", "recvChain",
                                              "ns", "nr", "pn", "skipped"}));
    // Before any step the root key is the shared secret itself and Bob's own pair is his signed
    // prekey.
    EXPECT_EQ(json["rootKey"], s.secret.toBase64().toStdString());
    EXPECT_EQ(json["selfPub"], s.bobSigned.publicKey.toStdString());
    EXPECT_EQ(json["selfPriv"], s.bobSigned.privateKey.toStdString());
    EXPECT_TRUE(json["remotePub"].is_null());
    EXPECT_TRUE(json["sendChain"].is_null());
    EXPECT_TRUE(json["recvChain"].is_null());
    EXPECT_EQ(json["ns"], 0);
    EXPECT_EQ(json["skipped"], Json::object());
}

// A state as the session store keeps it reads and writes back byte for
// byte, skipped keys in their order.
TEST(DoubleRatchetJson, AStoredStateReadsAndWritesBackUnchanged) {
    // The skipped keys are deliberately unsorted, 5 before 9 before 4, so a container that sorts
    // would be caught. The public and private keys are plain words: reading does not check that
    // they are curve points.
    const std::string stored =
        R"({"rootKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=","selfPub":"own-public","selfPriv":"own-private",)"
        R"("remotePub":"peer-b","sendChain":"AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=","recvChain":null,)"
        R"("ns":3,"nr":7,"pn":2,"skipped":{"peer-b|5":"AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=",)"
        R"("peer-a|9":"BAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ=","peer-b|4":"BQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQU="}})";
    const auto parsed = parseJson(stored);
    ASSERT_TRUE(parsed);
    const DoubleRatchet ratchet = DoubleRatchet::fromJson(*parsed);
    EXPECT_EQ(ratchet.toJson().dump(), stored);
    EXPECT_EQ(ratchet.remotePub(), QStringLiteral("peer-b"));
}

TEST(DoubleRatchetJson, AReloadedSessionCarriesOn) {
    Session s;
    EXPECT_EQ(s.bob.decrypt(s.alice.encrypt(QStringLiteral("hi"))), QStringLiteral("hi"));
    // Both sides are reloaded, and the two messages that follow each cause a DH step, so the
    // restored private ratchet keys are put to use too.
    DoubleRatchet bob = DoubleRatchet::fromJson(s.bob.toJson());
    DoubleRatchet alice = DoubleRatchet::fromJson(s.alice.toJson());
    EXPECT_EQ(alice.decrypt(bob.encrypt(QStringLiteral("back"))), QStringLiteral("back"));
    EXPECT_EQ(bob.decrypt(alice.encrypt(QStringLiteral("again"))), QStringLiteral("again"));
}

TEST(DoubleRatchetJson, ReadingIsLenientOnlyWhereAllowed) {
    Session s;
    const Json fresh = s.bob.toJson();

    Json missingSkipped = fresh;
    // A missing skipped map, counter or chain reads as empty, 0 and null. A fresh responder has
    // just those values, so the result equals the untouched state.
    missingSkipped.erase("skipped");
    missingSkipped.erase("ns");
    missingSkipped.erase("sendChain");
    EXPECT_EQ(DoubleRatchet::fromJson(missingSkipped).toJson(), fresh);
    Json listSkipped = fresh;
    // A list where the map belongs is taken as no skipped keys, not as an error.
    listSkipped["skipped"] = Json::array({1, 2});
    EXPECT_EQ(DoubleRatchet::fromJson(listSkipped).toJson(), fresh);
    Json realCounters = fresh;
    // A real number is cut off, not rounded: 7.9 becomes 7.
    realCounters["nr"] = 7.9;
    EXPECT_EQ(DoubleRatchet::fromJson(realCounters).toJson()["nr"], 7);

    // Each entry spoils one field. A counter or chain may be absent, but one that is present with
    // the wrong type or with bad base64 is rejected, as is a missing root key.
    const std::function<void(Json &)> broken[] = {
        [](Json &j) { j["rootKey"] = 5; },
        [](Json &j) { j.erase("rootKey"); },
        [](Json &j) { j["selfPub"] = nullptr; },
        [](Json &j) { j["remotePub"] = 1; },
        [](Json &j) { j["ns"] = "1"; },
        [](Json &j) { j["recvChain"] = "not base64!"; },
        [](Json &j) { j["skipped"] = Json{{"k|0", "%%"}}; },
    };
    for (const auto &breakIt : broken) {
        Json json = fresh;
        breakIt(json);
        EXPECT_THROW(DoubleRatchet::fromJson(json), FormatException) << json.dump();
    }
    EXPECT_THROW(DoubleRatchet::fromJson(Json::array()), FormatException);
}

TEST(RatchetMessageJson, FormsAndReaders) {
    // The header's fields are given as key, pn, n, so 2 is the previous chain's length and 5 the
    // message number. toString() prints them the other way round.
    const RatchetMessage message{RatchetHeader{QStringLiteral("KEY"), 2, 5}, QStringLiteral("BLOB")};
    EXPECT_EQ(message.toJson().dump(), R"({"h":{"dh":"KEY","pn":2,"n":5},"c":"BLOB"})");
    EXPECT_EQ(RatchetMessage::fromJson(message.toJson()), message);
    EXPECT_EQ(message.h.toString(), QStringLiteral("RatchetHeader(n: 5, pn: 2)"));

    // Only dh is required. Missing or null counters become 0, and 3.7 is cut to 3.
    EXPECT_EQ(RatchetHeader::fromJson(Json{{"dh", "K"}}), (RatchetHeader{QStringLiteral("K"), 0, 0}));
    EXPECT_EQ(RatchetHeader::fromJson(Json{{"dh", "K"}, {"pn", nullptr}, {"n", 3.7}}),
              (RatchetHeader{QStringLiteral("K"), 0, 3}));
    EXPECT_THROW(RatchetHeader::fromJson(Json{{"pn", 1}}), FormatException);
    EXPECT_THROW(RatchetMessage::fromJson(Json{{"h", "text"}, {"c", "BLOB"}}), FormatException);
    EXPECT_THROW(RatchetMessage::fromJson(Json{{"h", Json{{"dh", "K"}}}, {"c", 1}}), FormatException);
}

} // namespace
} // namespace velorin
