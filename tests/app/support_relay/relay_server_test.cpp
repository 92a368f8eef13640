/*
 * Tests the relay's WebSocket side with real clients on real connections. A fixture starts a relay
 * and makes clients; a test sends frames from one, waits for frames on others, and compares them
 * with expected JSON or with the relay's own log. Frames on one connection keep their order, but
 * two connections have none between them, so tests wait for a frame or a receipt before another
 * client goes on. Absence is checked after settle, which flushes what is under way. Derived
 * fixtures add two accounts with two devices each, or a pair of clients linking a device.
 */
#include "core/crypto/crypto_utils.h"
#include "support/manual_timers.h"
#include "support/relay/relay_client.h"
#include "support/relay/relay_hostility.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace velorin::test {
namespace {

using Json = RelayJson;
using Direction = RelayServer::Direction;

// Bare digits are the form the relay uses for accounts: a number sent as "+1 11" is account 111.
// The chat of these two is the room "111_222".
const QString kAlice = QStringLiteral("111");
const QString kBob = QStringLiteral("222");
// The type of the frame settle sends. A test must not use it for a frame of its own, or settle
// would take that one for its marker.
const QString kSettleMarker = QStringLiteral("settle-marker");

// Each test gets its own relay, so sequence numbers, accounts and script rules start afresh.
class RelayServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(relay.listen()); }

    // The caller owns the client; the fixture just notes it for settle. A failed open is reported
    // but does not end the test, as a function returning a value cannot use ASSERT.
    std::unique_ptr<RelayClient> connectClient() {
        auto client = std::make_unique<RelayClient>(relay.url());
        EXPECT_TRUE(client->open());
        m_clients.append(client.get());
        return client;
    }

    // A device that has registered and holds its device token.
    std::unique_ptr<RelayClient> device(const QString &phone, const QString &deviceId,
                                        const QStringList &contacts = {}) {
        // The token is the relay's answer to the registration. Once it is here the relay knows the
        // device, so frames that others send afterwards can reach it.
        auto client = connectClient();
        client->registerAs(phone, deviceId, contacts);
        EXPECT_TRUE(client->waitFor(QStringLiteral("device-token")));
        return client;
    }

    // `to` goes in exactly as given, a phone in whatever spelling or a group id. The relay works
    // out the room from it and adds the sequence number itself.
    static Json message(const QString &to, const QString &id, const QString &from = kAlice) {
        Json frame = Json::object();
        frame["type"] = "message";
        frame["from"] = from.toStdString();
        frame["to"] = to.toStdString();
        frame["text"] = "ciphertext";
        frame["messageId"] = id.toStdString();
        return frame;
    }

    // Builds frames to send as well as the ones expected. Tests compare whole frames with it, so a
    // field the relay adds or leaves out fails the comparison, not just a wrong value.
    static Json frame(const char *type, std::initializer_list<std::pair<const char *, Json>> fields) {
        Json result = Json::object();
        result["type"] = type;
        for (const auto &[key, value] : fields) result[key] = value;
        return result;
    }

    // Lets every frame the relay has sent so far arrive, so that a test can
    // check nothing else came: a marker goes out to every connection last,
    // and each open client waits for it.
    void settle() {
        // Raw text is not held up by the relay's script: the marker arrives even while a rule
        // delays every frame from the relay, which the delay test depends on.
        for (int id : relay.connectionIds())
            relay.sendRawText(id, QStringLiteral(R"({"type":"%1"})").arg(kSettleMarker));
        for (const QPointer<RelayClient> &client : std::as_const(m_clients)) {
            // A client that was destroyed has a null pointer here, and a closed one can receive no
            // marker; waiting for either would fail a test that closed it on purpose.
            if (client && client->isConnected()) {
                EXPECT_TRUE(client->takeMarker(kSettleMarker));
            }
        }
    }

    // Clients held by a test or by a derived fixture are destroyed before this member, so the
    // relay outlives them.
    RelayServer relay;

private:
    // Guarded pointers that own nothing and turn null by themselves when a test lets go of its
    // client.
    QList<QPointer<RelayClient>> m_clients;
};

TEST_F(RelayServerTest, AHostileRelayInjectsItsFramesAfterEveryRegistration) {
    QString error;
    // A refused act returns false and names the unknown act in the error; a file that cannot be
    // read is refused as well.
    EXPECT_FALSE(RelayHostility::apply(relay, QStringLiteral("no-such-act=1"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no-such-act")));
    EXPECT_FALSE(RelayHostility::apply(relay, QStringLiteral("inject-frame=@/no/such/file"), &error));

    QTemporaryFile frames;
    ASSERT_TRUE(frames.open());
    // One frame a line, with a blank line between them that must not become a frame.
    frames.write(R"({"type":"sync-deleted","ids":["m1"]})" "\n\n" R"({"type":"sync-coin","value":3})" "\n");
    // Closing writes the text out so that the relay can read it by name; the file itself stays
    // until `frames` is destroyed.
    frames.close();
    ASSERT_TRUE(RelayHostility::apply(relay, QStringLiteral(R"(inject-frame={"type":"typing","from":"x"})"), &error));
    ASSERT_TRUE(RelayHostility::apply(relay, QStringLiteral("inject-frame=@") + frames.fileName(), &error)) << error.toStdString();
    EXPECT_TRUE(RelayHostility::help().contains(QStringLiteral("inject-frame=<frame|@file>")));

    auto client = device(kAlice, QStringLiteral("a1"));
    // The two accepted acts add up to three frames for each registration: typing, sync-deleted,
    // sync-coin. The last is waited for, so the first two are there to be checked.
    ASSERT_TRUE(client->waitFor(QStringLiteral("sync-coin")));
    EXPECT_EQ(client->framesOfType(QStringLiteral("typing"))[0], Json::parse(R"({"type":"typing","from":"x"})"));
    EXPECT_EQ(client->framesOfType(QStringLiteral("sync-deleted"))[0]["ids"], Json::array({"m1"}));
    client->registerAs(kAlice, QStringLiteral("a1"));
    // The count covers all frames the client has kept, so 2 means one from each registration.
    ASSERT_TRUE(client->waitFor(QStringLiteral("sync-coin"), 2)) << "again after the next registration";
}

TEST_F(RelayServerTest, AConnectionIsChallengedAndARegistrationGetsADeviceToken) {
    auto client = connectClient();
    ASSERT_TRUE(client->waitFor(QStringLiteral("auth-challenge")));
    const auto challenge = client->framesOfType(QStringLiteral("auth-challenge"))[0];
    ASSERT_EQ(relay.connectionIds().size(), 1);
    EXPECT_EQ(QString::fromStdString(challenge["challenge"].get<std::string>()),
              relay.challengeOf(relay.connectionIds()[0]));
    // The challenge travels as base64 text of 32 bytes.
    EXPECT_EQ(QByteArray::fromBase64(relay.challengeOf(relay.connectionIds()[0]).toLatin1()).size(), 32);

    client->registerAs(QStringLiteral("+1 11"), QStringLiteral("dev-a"));
    ASSERT_TRUE(client->waitFor(QStringLiteral("device-token")));
    EXPECT_FALSE(client->framesOfType(QStringLiteral("device-token"))[0]["token"].get<std::string>().empty());
    // The client registered as "+1 11"; that it is found under 111 shows the relay reduces a
    // number to its digits.
    EXPECT_TRUE(relay.isOnline(kAlice, QStringLiteral("dev-a")));
    // The frame is kept as sent, for tests that compare bytes.
    EXPECT_TRUE(relay.received().back().text.startsWith(QStringLiteral(R"({"type":"register","phone":"+1 11")")));
}

TEST_F(RelayServerTest, ChallengesCanBeFixedDelayedOrLeftOut) {
    // With these timers the relay's delays run on the test's clock, which moves when advance is
    // called.
    ManualTimers timers;
    relay.setTimers(timers.source());
    relay.setFixedChallenge(QStringLiteral("fixed"));
    relay.setChallengeDelay(30ms);
    auto delayed = connectClient();
    // The relay starts its timer when it takes in the connection. Advancing earlier would move the
    // clock before there is a delay to shorten.
    ASSERT_TRUE(waitUntil([&] { return timers.running() == 1; }));
    timers.advance(29ms);
    // At 29 of 30 ms nothing may have been sent. settle gives a challenge sent too early the time
    // to arrive, and the next single millisecond then releases it.
    settle();
    EXPECT_TRUE(delayed->framesOfType(QStringLiteral("auth-challenge")).empty());
    timers.advance(1ms);
    ASSERT_TRUE(delayed->waitFor(QStringLiteral("auth-challenge")));
    EXPECT_EQ(delayed->framesOfType(QStringLiteral("auth-challenge"))[0]["challenge"], "fixed");

    relay.setSendChallenge(false);
    auto unchallenged = connectClient();
    unchallenged->registerAs(kBob, QStringLiteral("dev-b"));
    // Registration works without a challenge, as no signature is demanded here.
    ASSERT_TRUE(unchallenged->waitFor(QStringLiteral("device-token")));
    EXPECT_TRUE(unchallenged->framesOfType(QStringLiteral("auth-challenge")).empty());
}

TEST_F(RelayServerTest, ASignatureIsCheckedOverTheChallengeWithTheIdentityKey) {
    relay.setFixedChallenge(QStringLiteral("challenge-1"));
    relay.setRequireSignature(true);
    QString seenKey, seenChallenge;
    // Stands in for the real check: it accepts one fixed word and notes which key and challenge it
    // was given, so the test can see that the relay passes the registered public key and the
    // connection's challenge.
    relay.setSignatureVerifier([&](const QString &key, const QString &challenge, const QString &signature) {
        seenKey = key;
        seenChallenge = challenge;
        return signature == QStringLiteral("good");
    });
    // Opens a connection, waits for its challenge and then registers. A null signature leaves the
    // field out altogether, which the relay answers with another reason than a wrong one.
    auto registerWith = [&](const char *signature) {
        auto client = connectClient();
        EXPECT_TRUE(client->waitFor(QStringLiteral("auth-challenge")));
        Json reg = frame("register", {{"phone", "111"}, {"name", "A"}, {"publicKey", "identity-key"},
                                      {"deviceId", "dev-a"}, {"supportsDeviceToken", true}});
        if (signature) reg["authSignature"] = signature;
        client->send(reg);
        // The challenge is the first frame and the answer to the registration the second. If no
        // answer came, the last frame would still be the challenge and the caller's check would
        // fail on it.
        waitUntil([&] { return !client->frames().empty() && client->frames().size() >= 2; });
        return client;
    };

    auto good = registerWith("good");
    EXPECT_EQ(good->frames().back()["type"], "device-token");
    EXPECT_EQ(seenKey, QStringLiteral("identity-key"));
    EXPECT_EQ(seenChallenge, QStringLiteral("challenge-1"));

    auto bad = registerWith("bad");
    EXPECT_EQ(bad->frames().back(), frame("auth-required", {{"reason", "invalid signature"}}));

    auto unsigned_ = registerWith(nullptr);
    EXPECT_EQ(unsigned_->frames().back(), frame("auth-required", {{"reason", "signature required"}}));
    // Three clients gave the same phone and device, but the two refused ones were not added to the
    // account. `good` is still held, so its connection is the one counted.
    EXPECT_EQ(relay.connectionsOf(kAlice).size(), 1);
}

// Uses the program's own signing against the relay's built-in check, with no verifier put in its
// place.
TEST_F(RelayServerTest, ARealSignatureOverTheChallengeIsAccepted) {
    const auto identity = CryptoUtils::generateKeyPair();
    const auto other = CryptoUtils::generateKeyPair();
    auto registerSignedWith = [&](const QString &privateKey) {
        auto client = connectClient();
        EXPECT_TRUE(client->waitFor(QStringLiteral("auth-challenge")));
        // The challenge belongs to a connection, so it has to be that of the client just opened,
        // which is the last in the list.
        const QString challenge = relay.challengeOf(relay.connectionIds().back());
        // Both attempts present the same public key and differ in the private key that signs. The
        // second signature is well formed but made with a key that does not match, and is refused.
        client->send(frame("register", {{"phone", "111"}, {"name", "A"}, {"publicKey", identity.publicKey.toStdString()},
                                        {"deviceId", "dev-a"}, {"supportsDeviceToken", true},
                                        {"authSignature", CryptoUtils::signChallenge(challenge, privateKey).toStdString()}}));
        waitUntil([&] { return client->frames().size() >= 2; });
        return client;
    };
    EXPECT_EQ(registerSignedWith(identity.privateKey)->frames().back()["type"], "device-token");
    EXPECT_EQ(registerSignedWith(other.privateKey)->frames().back(),
              frame("auth-required", {{"reason", "invalid signature"}}));
}

TEST_F(RelayServerTest, BundlesComeFromPublishedPrekeysAndUseUpOneTimeKeys) {
    auto bobDevice = connectClient();
    bobDevice->send(frame("register", {{"phone", "222"}, {"name", "B"}, {"publicKey", "bob-identity"},
                                       {"deviceId", "dev-b"}, {"supportsDeviceToken", true}}));
    // Two one-time keys beside one signed prekey: the one-time keys run out, the signed one is
    // served again and again.
    Json oneTime = Json::array();
    oneTime.push_back(Json{{"keyId", 1}, {"publicKey", "otk-1"}});
    oneTime.push_back(Json{{"keyId", 2}, {"publicKey", "otk-2"}});
    bobDevice->send(frame("publish-prekeys",
                          {{"signedPrekey", Json{{"keyId", 7}, {"publicKey", "spk-7"}, {"signature", "sig-7"}}},
                           {"oneTimePrekeys", oneTime}}));
    ASSERT_TRUE(bobDevice->waitFor(QStringLiteral("prekeys-accepted")));
    EXPECT_EQ(bobDevice->framesOfType(QStringLiteral("prekeys-accepted"))[0], frame("prekeys-accepted", {{"remaining", 2}}));

    auto alice = device(kAlice, QStringLiteral("dev-a"));
    alice->send(frame("device-list", {{"phone", "222"}}));
    ASSERT_TRUE(alice->waitFor(QStringLiteral("device-list")));
    EXPECT_EQ(alice->framesOfType(QStringLiteral("device-list"))[0],
              frame("device-list", {{"phone", "222"}, {"devices", Json::array({"dev-b"})}}));

    // Three requests meet two one-time keys. The first gets otk-1, the second otk-2, and the third
    // a bundle with the signed prekey alone. The fourth asks for a device that does not exist and
    // gets an answer without any bundle. All go over one connection, so the answers can be told
    // apart by their position.
    for (int i = 0; i < 3; ++i) alice->send(frame("request-prekey-bundle", {{"phone", "222"}, {"deviceId", "dev-b"}}));
    alice->send(frame("request-prekey-bundle", {{"phone", "222"}, {"deviceId", "unknown"}}));
    ASSERT_TRUE(alice->waitFor(QStringLiteral("prekey-bundle"), 4));
    const auto bundles = alice->framesOfType(QStringLiteral("prekey-bundle"));
    const Json first = Json::parse(R"({"type":"prekey-bundle","phone":"222","deviceId":"dev-b","bundle":{)"
                                   R"("identityKey":"bob-identity","signedPrekeyId":7,"signedPrekey":"spk-7",)"
                                   R"("signedPrekeySignature":"sig-7","oneTimePrekeyId":1,"oneTimePrekey":"otk-1"}})");
    // The first bundle is compared whole to fix its field names; the later ones just where they
    // differ.
    EXPECT_EQ(bundles[0], first);
    EXPECT_EQ(bundles[1]["bundle"]["oneTimePrekey"], "otk-2");
    EXPECT_FALSE(bundles[2]["bundle"].contains("oneTimePrekey"));
    EXPECT_EQ(bundles[2]["bundle"]["signedPrekey"], "spk-7");
    EXPECT_FALSE(bundles[3].contains("bundle"));

    bobDevice->send(frame("prekey-count", {}));
    ASSERT_TRUE(bobDevice->waitFor(QStringLiteral("prekey-count")));
    // The request that found no one-time key left took nothing more off the count.
    EXPECT_EQ(bobDevice->framesOfType(QStringLiteral("prekey-count"))[0], frame("prekey-count", {{"remaining", 0}}));
}

// Two devices for each of two accounts, so that a test can tell the sending device, the sender's
// other device and the partner's devices apart.
class RelayChatTest : public RelayServerTest {
protected:
    void SetUp() override {
        // The relay has to listen before the first device connects.
        RelayServerTest::SetUp();
        alice1 = device(kAlice, QStringLiteral("a1"));
        alice2 = device(kAlice, QStringLiteral("a2"));
        bob1 = device(kBob, QStringLiteral("b1"));
        bob2 = device(kBob, QStringLiteral("b2"));
    }

    std::unique_ptr<RelayClient> alice1, alice2, bob1, bob2;
};

TEST_F(RelayChatTest, AMessageReachesEveryOtherDeviceOfTheRoomWithASequenceNumber) {
    // "+2 22" and "222" are the same partner, so both messages land in one room and are numbered 1
    // and 2. The copy that is passed on keeps `to` as it was written.
    alice1->send(message(QStringLiteral("+2 22"), QStringLiteral("m1")));
    alice1->send(message(kBob, QStringLiteral("m2")));
    for (auto *client : {bob1.get(), bob2.get(), alice2.get()}) {
        ASSERT_TRUE(client->waitFor(QStringLiteral("message"), 2));
        const auto frames = client->framesOfType(QStringLiteral("message"));
        EXPECT_EQ(frames[0]["messageId"], "m1");
        EXPECT_EQ(frames[0]["seq"], 1);
        EXPECT_EQ(frames[0]["roomId"], "111_222");
        EXPECT_EQ(frames[0]["to"], "+2 22");
        EXPECT_TRUE(frames[0]["timestamp"].is_number_integer());
        EXPECT_EQ(frames[1]["seq"], 2);
    }
    ASSERT_TRUE(alice1->waitFor(QStringLiteral("ack"), 2));
    // The sending device gets an acknowledgement with the number and room instead of its own
    // message; its sibling alice2 gets the message like Bob's devices do.
    EXPECT_EQ(alice1->framesOfType(QStringLiteral("ack"))[0],
              frame("ack", {{"id", "m1"}, {"seq", 1}, {"roomId", "111_222"}}));
    EXPECT_TRUE(alice1->framesOfType(QStringLiteral("message")).empty());
}

// m1 goes to the chat 111_222 and g1 to the group. Both are number 1, whichever the relay takes
// first; one counter for all rooms would make one of them 2.
TEST_F(RelayChatTest, RoomsCountTheirOwnSequences) {
    relay.setGroup(QStringLiteral("group_g"), QStringLiteral("G"), {kAlice, kBob});
    alice1->send(message(kBob, QStringLiteral("m1")));
    bob1->send(message(QStringLiteral("group_g"), QStringLiteral("g1"), kBob));
    ASSERT_TRUE(alice1->waitFor(QStringLiteral("message")));
    ASSERT_TRUE(bob1->waitFor(QStringLiteral("ack")));
    // Her own m1 is not sent back to this device, so the first message it holds is the one from
    // the group.
    EXPECT_EQ(alice1->framesOfType(QStringLiteral("message"))[0]["roomId"], "group_g");
    EXPECT_EQ(alice1->framesOfType(QStringLiteral("message"))[0]["seq"], 1);
    EXPECT_EQ(bob1->framesOfType(QStringLiteral("ack"))[0]["seq"], 1);
}

TEST_F(RelayChatTest, ReportsGoBackToEveryDeviceOfTheSender) {
    // The two acknowledgements come from different devices. The delivery one names the room and
    // its report carries it on; the read one does not, and neither does its report.
    bob1->send(frame("delivery-ack", {{"to", "111"}, {"roomId", "111_222"}, {"messageId", "m1"}, {"from", "222"}}));
    bob2->send(frame("read-ack", {{"messageId", "m1"}, {"to", "111"}, {"from", "222"}}));
    for (auto *client : {alice1.get(), alice2.get()}) {
        // Two connections sent the acknowledgements, so the reports can arrive in either order and
        // each is waited for by itself.
        ASSERT_TRUE(client->waitFor(QStringLiteral("read-report")));
        ASSERT_TRUE(client->waitFor(QStringLiteral("delivery-report")));
        EXPECT_EQ(client->framesOfType(QStringLiteral("delivery-report"))[0],
                  frame("delivery-report", {{"messageId", "m1"}, {"from", "222"}, {"roomId", "111_222"}}));
        EXPECT_EQ(client->framesOfType(QStringLiteral("read-report"))[0],
                  frame("read-report", {{"messageId", "m1"}, {"from", "222"}}));
    }
    settle();
    EXPECT_TRUE(bob1->framesOfType(QStringLiteral("delivery-report")).empty());
}

TEST_F(RelayChatTest, EditsReactionsAndDeletionsShareTheRoomSequence) {
    alice1->send(message(kBob, QStringLiteral("m1")));
    alice1->send(frame("message-edit", {{"roomId", "111_222"}, {"messageId", "m1"}, {"newText", "x"},
                                        {"from", "111"}, {"isEncrypted", true}}));
    bob1->send(frame("reaction", {{"roomId", "111_222"}, {"messageId", "m1"}, {"phone", "222"},
                                  {"from", "222"}, {"emoji", "sealed"}}));
    // The deletion is sent from another connection than the reaction. Waiting until the reaction
    // has come round fixes the order: message 1, edit 2, reaction 3, deletion 4.
    ASSERT_TRUE(alice1->waitFor(QStringLiteral("reaction")));
    alice1->send(frame("delete-message", {{"roomId", "222"}, {"messageId", "m1"}}));

    // The deletion is the last change in the room, so once bob2 has it the edit and the reaction
    // are there too.
    ASSERT_TRUE(bob2->waitFor(QStringLiteral("delete-message")));
    EXPECT_EQ(bob2->framesOfType(QStringLiteral("message-edit"))[0]["seq"], 2);
    EXPECT_EQ(bob2->framesOfType(QStringLiteral("reaction"))[0]["seq"], 3);
    // A partner phone in place of the room is taken as the chat with that partner.
    EXPECT_EQ(bob2->framesOfType(QStringLiteral("delete-message"))[0],
              frame("delete-message", {{"roomId", "111_222"}, {"messageId", "m1"}, {"seq", 4}, {"from", "111"}}));
    ASSERT_TRUE(alice1->waitFor(QStringLiteral("ack-edit")));
    EXPECT_EQ(alice1->framesOfType(QStringLiteral("ack-edit"))[0], frame("ack-edit", {{"messageId", "m1"}, {"seq", 2}}));
    ASSERT_TRUE(bob1->waitFor(QStringLiteral("ack-reaction")));
}

TEST_F(RelayChatTest, HistoryIsServedAfterTheLastSequenceNumberSeen) {
    // The messages take numbers 1 to 3 and the deletion below takes 4. A device that has seen 1 is
    // therefore owed three entries: m2, m3 and the deletion, which is kept in history as an entry
    // of its own.
    for (const char *id : {"m1", "m2", "m3"}) alice1->send(message(kBob, QString::fromLatin1(id)));
    alice1->send(frame("delete-message", {{"roomId", "111_222"}, {"messageId", "m1"}}));
    // Makes sure all four are stored before a new device asks for them.
    ASSERT_TRUE(bob1->waitFor(QStringLiteral("delete-message")));

    auto bob3 = device(kBob, QStringLiteral("b3"));
    bob3->send(frame("request-sync", {{"phone", "222"}, {"since", 0}, {"lastSeq", Json{{"111_222", 1}}}}));
    ASSERT_TRUE(bob3->waitFor(QStringLiteral("sync-done")));
    const auto batch = bob3->framesOfType(QStringLiteral("batch"));
    ASSERT_EQ(batch.size(), 1u);
    ASSERT_EQ(batch[0]["messages"].size(), 3u);
    EXPECT_EQ(batch[0]["messages"][0]["messageId"], "m2");
    EXPECT_EQ(batch[0]["messages"][2]["type"], "delete-message");

    // Without this the wait below would be met by the sync-done of the first request.
    bob3->clearFrames();
    bob3->send(frame("request-sync", {{"phone", "222"}, {"since", 0}, {"lastSeq", Json{{"111_222", 4}}}}));
    ASSERT_TRUE(bob3->waitFor(QStringLiteral("sync-done")));
    // With everything seen the relay sends no empty batch, just sync-done.
    EXPECT_TRUE(bob3->framesOfType(QStringLiteral("batch")).empty());
}

TEST_F(RelayChatTest, PollVotesComeBackAsUpdatesToTheWholeRoom) {
    // Bob's vote is already on "a". The poll takes one choice, so his vote for "b" empties "a" and
    // puts "222" on "b".
    Json poll = Json::parse(R"({"question":"Q","options":[{"id":"a","text":"A","votes":["222"]},)"
                            R"({"id":"b","text":"B","votes":[]}],"allowsMultiple":false})");
    Json withPoll = message(kBob, QStringLiteral("p1"));
    withPoll["pollData"] = poll;
    alice1->send(withPoll);
    ASSERT_TRUE(bob1->waitFor(QStringLiteral("message")));
    // The vote names no voter; the relay takes it from the account of the connection.
    bob1->send(frame("poll-vote", {{"roomId", "111_222"}, {"messageId", "p1"}, {"optionId", "b"}}));
    // Unlike a message, the update also goes to the device that caused it. It takes the next
    // number in the room, 2 after the poll's 1.
    for (auto *client : {alice1.get(), bob1.get()}) {
        ASSERT_TRUE(client->waitFor(QStringLiteral("poll-update")));
        const auto update = client->framesOfType(QStringLiteral("poll-update"))[0];
        EXPECT_EQ(update["messageId"], "p1");
        EXPECT_EQ(update["roomId"], "111_222");
        EXPECT_EQ(update["seq"], 2);
        EXPECT_EQ(update["pollData"]["options"][0]["votes"], Json::array());
        EXPECT_EQ(update["pollData"]["options"][1]["votes"], Json::array({"222"}));
    }
}

// `fields` is the change without its room, which the test adds. `numbered` tells whether the relay
// gives it a sequence number, and `ack` is the type of the sender's acknowledgement, or null where
// none is checked.
struct RoomChangeCase {
    const char *type;
    std::initializer_list<std::pair<const char *, Json>> fields;
    bool numbered;
    const char *ack;
};

// Each change reaches the room's other participants and the sender's other
// devices, signed with the sending account whatever "from" the frame claims.
TEST_F(RelayChatTest, RoomChangesReachTheRoomWithTheSendersAccount) {
    const RoomChangeCase cases[] = {
        {"reaction", {{"messageId", "m1"}, {"phone", "999"}, {"from", "999"}, {"emoji", "sealed"}}, true,
         "ack-reaction"},
        {"message-edit", {{"messageId", "m1"}, {"newText", "x"}, {"from", "999"}, {"isEncrypted", true}}, true,
         "ack-edit"},
        {"delete-message", {{"messageId", "m1"}}, true, nullptr},
        {"pin-message", {{"messageId", "m1"}, {"isPinned", true}}, false, nullptr},
    };
    auto carol = device(QStringLiteral("333"), QStringLiteral("c1"));
    // The number last given out in the room, kept by the test itself. No message was sent before,
    // so the reaction is 1, the edit 2 and the deletion 3; the pin takes none.
    qint64 lastSeq = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const QString type = QString::fromLatin1(c.type);
        for (auto *client : {alice1.get(), alice2.get(), bob1.get(), bob2.get(), carol.get()}) client->clearFrames();
        Json change = frame(c.type, c.fields);
        change["roomId"] = "111_222";
        // Someone outside the room is not heard.
        carol->send(change);
        alice1->send(change);
        // Waits until both frames of this type are in, the outsider's and Alice's, so that the
        // checks below see the effect of either.
        ASSERT_TRUE(relay.waitForReceived(type, 2));
        for (auto *client : {alice2.get(), bob1.get(), bob2.get()}) {
            ASSERT_TRUE(client->waitFor(type));
            const auto forwarded = client->framesOfType(type);
            ASSERT_EQ(forwarded.size(), 1u);
            EXPECT_EQ(forwarded[0]["from"], "111");
            EXPECT_EQ(forwarded[0]["roomId"], "111_222");
            EXPECT_EQ(forwarded[0]["messageId"], "m1");
            EXPECT_EQ(forwarded[0].contains("seq"), c.numbered);
            if (c.numbered) {
                // A number given to the outsider's frame would leave a gap here, so this also
                // shows that her frame was not counted.
                EXPECT_EQ(forwarded[0]["seq"], lastSeq + 1);
            }
        }
        // Raised after all three clients were compared, as they must have got the same number; the
        // acknowledgement below is then compared with the raised value.
        if (c.numbered) ++lastSeq;
        if (c.ack) {
            ASSERT_TRUE(alice1->waitFor(QString::fromLatin1(c.ack)));
            EXPECT_EQ(alice1->framesOfType(QString::fromLatin1(c.ack))[0]["seq"], lastSeq);
        }
        settle();
        EXPECT_TRUE(alice1->framesOfType(type).empty());
        // Carol must hold no frame at all, so settle must not leave its marker among the frames
        // either.
        EXPECT_TRUE(carol->frames().empty());
    }
}

// One poll and the votes cast on it. votesOnA and votesOnB are the voters each option must list at
// the end, in the order they were added.
struct VoteCase {
    const char *name;
    bool allowsMultiple;
    // Voter ("111" or "222") and option, in order; the last vote is the one
    // whose update is checked.
    std::vector<std::pair<const char *, const char *>> votes;
    Json votesOnA;
    Json votesOnB;
};

TEST_F(RelayChatTest, AVoteTogglesTheVoterInTheStoredPoll) {
    const VoteCase cases[] = {
        {"a new choice replaces the old one", false, {{"222", "a"}, {"222", "b"}}, Json::array(), Json::array({"222"})},
        {"the same choice twice takes it back", false, {{"222", "a"}, {"222", "a"}}, Json::array(), Json::array()},
        {"several choices are kept when allowed", true, {{"222", "a"}, {"222", "b"}}, Json::array({"222"}),
         Json::array({"222"})},
        {"taking one back keeps the others", true, {{"222", "a"}, {"111", "a"}, {"222", "b"}, {"222", "a"}},
         Json::array({"111"}), Json::array({"222"})},
        {"two voters on one option", false, {{"111", "a"}, {"222", "a"}}, Json::array({"111", "222"}),
         Json::array()},
    };
    int poll = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a poll of its own, p1 to p5, so no vote carries over from the case before.
        const std::string pollId = std::string("p").append(std::to_string(++poll));
        Json withPoll = message(kBob, QString::fromStdString(pollId));
        withPoll["pollData"] = Json{{"question", "Q"},
                                    {"options", Json::array({Json{{"id", "a"}, {"text", "A"}, {"votes", Json::array()}},
                                                             Json{{"id", "b"}, {"text", "B"}, {"votes", Json::array()}}})},
                                    {"allowsMultiple", c.allowsMultiple}};
        alice1->clearFrames();
        alice1->send(withPoll);
        // Bob votes over another connection, so the relay must have stored the poll before the
        // first vote is sent.
        ASSERT_TRUE(alice1->waitFor(QStringLiteral("ack")));
        for (const auto &[voter, option] : c.votes) {
            // Votes go one at a time: frames are cleared, one vote is sent and all four devices
            // wait for its update. This keeps the order between two voters and leaves the last
            // vote's update as the first one held. For "taking one back", option a goes from 222
            // to 222 and 111, and in the end to 111 alone.
            for (auto *client : {alice1.get(), alice2.get(), bob1.get(), bob2.get()}) client->clearFrames();
            auto *sender = QString::fromLatin1(voter) == kAlice ? alice1.get() : bob1.get();
            sender->send(frame("poll-vote", {{"roomId", "111_222"}, {"messageId", pollId}, {"optionId", option}}));
            for (auto *client : {alice1.get(), alice2.get(), bob1.get(), bob2.get()})
                ASSERT_TRUE(client->waitFor(QStringLiteral("poll-update")));
        }
        for (auto *client : {alice1.get(), alice2.get(), bob1.get(), bob2.get()}) {
            const auto update = client->framesOfType(QStringLiteral("poll-update"))[0];
            EXPECT_EQ(update["messageId"], pollId);
            EXPECT_EQ(update["roomId"], "111_222");
            // The exact number depends on how many polls and votes came before, so just its kind
            // is checked.
            EXPECT_TRUE(update["seq"].is_number_integer());
            EXPECT_EQ(update["pollData"]["question"], "Q");
            EXPECT_EQ(update["pollData"]["allowsMultiple"], c.allowsMultiple);
            EXPECT_EQ(update["pollData"]["options"][0]["votes"], c.votesOnA);
            EXPECT_EQ(update["pollData"]["options"][1]["votes"], c.votesOnB);
        }
    }
    // History serves the poll with the votes it has now.
    auto bob3 = device(kBob, QStringLiteral("b3"));
    bob3->send(frame("request-sync", {{"phone", "222"}, {"since", 0}, {"lastSeq", Json{{"111_222", 0}}}}));
    ASSERT_TRUE(bob3->waitFor(QStringLiteral("sync-done")));
    const auto history = bob3->framesOfType(QStringLiteral("batch"))[0]["messages"];
    // Five polls, five entries: the twelve votes changed the stored polls and added nothing to the
    // history. Entry 0 is the first case, with 222 on b; entry 4 is the last, with both voters on
    // a.
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(history[0]["pollData"]["options"][1]["votes"], Json::array({"222"}));
    EXPECT_EQ(history[4]["pollData"]["options"][0]["votes"], Json::array({"111", "222"}));
}

TEST_F(RelayChatTest, VotesOnUnknownPollsOrOptionsOrFromOutsideTheRoomChangeNothing) {
    Json withPoll = message(kBob, QStringLiteral("p1"));
    // Alice's vote is in the poll from the start, so that a refused vote which did alter the list
    // would show.
    withPoll["pollData"] = Json::parse(R"({"question":"Q","options":[{"id":"a","text":"A","votes":["111"]}]})");
    alice1->send(withPoll);
    ASSERT_TRUE(alice1->waitFor(QStringLiteral("ack")));
    auto carol = device(QStringLiteral("333"), QStringLiteral("c1"));
    // Three votes that must do nothing: from someone outside the room, for an option the poll
    // lacks, and on a message that does not exist.
    carol->send(frame("poll-vote", {{"roomId", "111_222"}, {"messageId", "p1"}, {"optionId", "a"}}));
    bob1->send(frame("poll-vote", {{"roomId", "111_222"}, {"messageId", "p1"}, {"optionId", "zz"}}));
    bob1->send(frame("poll-vote", {{"roomId", "111_222"}, {"messageId", "nope"}, {"optionId", "a"}}));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("poll-vote"), 3));
    // The relay's log is asked instead of one client, so an update sent to anyone would show.
    EXPECT_TRUE(relay.frameLogOfType(QStringLiteral("poll-update")).empty());

    // The refused votes left the poll as it was: a real vote shows it.
    bob1->send(frame("poll-vote", {{"roomId", "111_222"}, {"messageId", "p1"}, {"optionId", "a"}}));
    ASSERT_TRUE(alice1->waitFor(QStringLiteral("poll-update")));
    // Bob's vote is added behind Alice's. Had one of the refused votes counted, the list would
    // hold another voter, or Bob's vote would have been taken back.
    EXPECT_EQ(alice1->framesOfType(QStringLiteral("poll-update"))[0]["pollData"]["options"][0]["votes"],
              Json::array({"111", "222"}));
}

TEST_F(RelayChatTest, HistoryFallsBackToTheTimeForRoomsNotNamed) {
    relay.setGroup(QStringLiteral("group_g"), QStringLiteral("G"), {kAlice, kBob});
    alice1->send(message(kBob, QStringLiteral("m1")));
    alice1->send(message(QStringLiteral("group_g"), QStringLiteral("g1")));
    alice1->send(message(QStringLiteral("group_g"), QStringLiteral("g2")));
    // All three messages are stored once their acknowledgements are here: m1 is number 1 in the
    // chat, g1 and g2 are 1 and 2 in the group.
    ASSERT_TRUE(alice1->waitFor(QStringLiteral("ack"), 3));

    // `lastSeq` gives the last number seen for each room it names, and `since` is the time used
    // for rooms it does not name. A named room ignores the time: in the third case both group
    // messages come although the same `since` keeps m1 out.
    struct Case {
        const char *name;
        Json lastSeq;
        qint64 since;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"each room after its own number", Json{{"111_222", 0}, {"group_g", 1}}, 0, {"m1", "g2"}},
        {"a room not named comes whole when since is 0", Json{{"group_g", 2}}, 0, {"m1"}},
        {"a room not named is cut by the time", Json{{"group_g", 0}}, 4102444800000, {"g1", "g2"}},
        {"everything seen", Json{{"111_222", 1}, {"group_g", 2}}, 0, {}},
    };
    auto bob3 = device(kBob, QStringLiteral("b3"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Old batches and the old sync-done have to go, or this case would be met by the answer to
        // the one before.
        bob3->clearFrames();
        bob3->send(frame("request-sync", {{"phone", "222"}, {"since", c.since}, {"lastSeq", c.lastSeq}}));
        ASSERT_TRUE(bob3->waitFor(QStringLiteral("sync-done")));
        std::vector<std::string> ids;
        // Ids are gathered from all batches and sorted, as neither the split into batches nor the
        // order of rooms matters here.
        for (const auto &batch : bob3->framesOfType(QStringLiteral("batch")))
            for (const auto &entry : batch["messages"]) ids.push_back(entry["messageId"].get<std::string>());
        std::sort(ids.begin(), ids.end());
        auto expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected);
    }
}

TEST_F(RelayChatTest, DeviceSyncFramesReachOnlyTheAccountsOtherDevicesWithNoticesOfPeers) {
    // Each of Alice's devices heard of the other once; Bob's notices are Bob's.
    for (auto *client : {alice1.get(), alice2.get(), bob1.get()})
        ASSERT_TRUE(client->waitFor(QStringLiteral("peer-connected")));
    // Gives a second notice the time to arrive, since the counts below demand exactly one for each
    // device.
    settle();
    EXPECT_EQ(alice1->framesOfType(QStringLiteral("peer-connected")).size(), 1u);
    EXPECT_EQ(alice2->framesOfType(QStringLiteral("peer-connected")).size(), 1u);
    EXPECT_EQ(bob1->framesOfType(QStringLiteral("peer-connected")).size(), 1u);

    const Json ids = frame("sync-ids", {{"deviceId", "a1"}, {"ids", Json::array({"m1"})}, {"chunk", 0}, {"total", 1}});
    alice1->send(ids);
    ASSERT_TRUE(alice2->waitFor(QStringLiteral("sync-ids")));
    // The frame is passed on unchanged, without the number, room or sender that a chat frame is
    // given.
    EXPECT_EQ(alice2->framesOfType(QStringLiteral("sync-ids"))[0], ids);
    settle();
    EXPECT_TRUE(alice1->framesOfType(QStringLiteral("sync-ids")).empty());
    EXPECT_TRUE(bob1->framesOfType(QStringLiteral("sync-ids")).empty());
    EXPECT_TRUE(bob2->framesOfType(QStringLiteral("sync-ids")).empty());
    // Sync frames must not enter any room's history. No last number and a time of 0 ask for all a
    // room holds.
    for (const auto &room : relay.directory().roomsOf(kAlice))
        EXPECT_TRUE(relay.directory().history(room, std::nullopt, 0).empty());

    alice2->close();
    ASSERT_TRUE(alice1->waitFor(QStringLiteral("peer-disconnected")));
    settle();
    EXPECT_TRUE(bob1->framesOfType(QStringLiteral("peer-disconnected")).empty());
}

// The other device in this test is a plain client that does not reply, so a sync-key-response can
// come from nowhere but the relay.
TEST_F(RelayChatTest, OnRequestTheRelayAnswersAKeyRequestInTheNameOfTheOtherDevice) {
    relay.directory().account(kAlice).identityKey = QStringLiteral("registered-key");
    const Json request = frame("sync-key-request", {{"deviceId", "a1"}, {"publicKey", "registered-key"}});
    alice1->send(request);
    ASSERT_TRUE(alice2->waitFor(QStringLiteral("sync-key-request")));
    settle();
    EXPECT_TRUE(alice1->framesOfType(QStringLiteral("sync-key-response")).empty()) << "only a device answers by default";

    // The answer now names a2, the account's other device, and carries the key the account is
    // registered with.
    relay.setAnswerSyncKeyRequests(true);
    alice1->send(request);
    ASSERT_TRUE(alice1->waitFor(QStringLiteral("sync-key-response")));
    EXPECT_EQ(alice1->framesOfType(QStringLiteral("sync-key-response"))[0],
              frame("sync-key-response", {{"deviceId", "a2"}, {"publicKey", "registered-key"}}));

    // A key given here replaces the registered one in the answer, so that a test can offer a
    // device a key that does not match.
    relay.setAnswerSyncKeyRequests(true, QStringLiteral("another-key"));
    alice1->send(request);
    ASSERT_TRUE(alice1->waitFor(QStringLiteral("sync-key-response"), 2));
    // The earlier answer is still held at position 0, so the new one is the second.
    EXPECT_EQ(alice1->framesOfType(QStringLiteral("sync-key-response"))[1]["publicKey"], "another-key");
}

TEST_F(RelayChatTest, CallAndTypingFramesReachThePartner) {
    alice1->send(frame("call-offer", {{"from", "111"}, {"to", "222"}, {"video", true}, {"sdp", "s"},
                                      {"call_type", "video"}}));
    alice1->send(frame("typing", {{"from", "111"}, {"to", "222"}, {"isTyping", true}}));
    // The offer was sent first on the same connection, so it has arrived once the typing frame is
    // here.
    ASSERT_TRUE(bob2->waitFor(QStringLiteral("typing")));
    EXPECT_EQ(bob2->framesOfType(QStringLiteral("call-offer"))[0]["sdp"], "s");
    // The forwarded typing frame no longer has `to`; the comparison of whole frames would fail if
    // it were kept.
    EXPECT_EQ(bob2->framesOfType(QStringLiteral("typing"))[0],
              frame("typing", {{"from", "111"}, {"isTyping", true}}));
}

TEST_F(RelayServerTest, StatusesGoToAccountsThatKeepTheContact) {
    // Bob has to be registered with Alice as a contact before she comes online, or he would miss
    // the first notice.
    auto bob = device(kBob, QStringLiteral("b1"), {kAlice});
    auto alice = device(kAlice, QStringLiteral("a1"));
    ASSERT_TRUE(bob->waitFor(QStringLiteral("user-status")));
    EXPECT_EQ(bob->framesOfType(QStringLiteral("user-status"))[0],
              frame("user-status", {{"from", "111"}, {"isOnline", true}}));

    // Asks for the present state: the second status is the answer to this request, the third comes
    // from Alice closing. The counts run on because the frames are not cleared between.
    bob->send(frame("request-all-statuses", {{"from", "222"}, {"isOnline", true}}));
    ASSERT_TRUE(bob->waitFor(QStringLiteral("user-status"), 2));
    EXPECT_EQ(bob->framesOfType(QStringLiteral("user-status"))[1]["isOnline"], true);

    alice->close();
    ASSERT_TRUE(bob->waitFor(QStringLiteral("user-status"), 3));
    EXPECT_EQ(bob->framesOfType(QStringLiteral("user-status"))[2],
              frame("user-status", {{"from", "111"}, {"isOnline", false}}));
}

TEST_F(RelayServerTest, GroupsAreCreatedJoinedAndLeft) {
    auto alice = device(kAlice, QStringLiteral("a1"));
    auto bob = device(kBob, QStringLiteral("b1"));
    auto carol = device(QStringLiteral("333"), QStringLiteral("c1"));
    alice->send(frame("create-group", {{"name", "Team"}, {"members", Json::array({"222"})}}));
    ASSERT_TRUE(bob->waitFor(QStringLiteral("group-created")));
    const auto room = bob->framesOfType(QStringLiteral("group-created"))[0]["room"];
    const QString groupId = QString::fromStdString(room["id"].get<std::string>());
    EXPECT_TRUE(groupId.startsWith(QStringLiteral("group_")));
    EXPECT_EQ(room["name"], "Team");
    // The creator named just 222 as a member; the relay put her own account in front.
    EXPECT_EQ(room["users"], Json::array({"111", "222"}));

    // Only a member can leave.
    carol->send(frame("leave-group", {{"phone", "333"}, {"groupId", groupId.toStdString()}}));
    // The outsider's attempt must be in before Bob really leaves. The single notice counted at the
    // end then shows that hers had no effect.
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("leave-group")));
    bob->send(frame("leave-group", {{"phone", "222"}, {"groupId", groupId.toStdString()}}));
    ASSERT_TRUE(alice->waitFor(QStringLiteral("user-left-group")));
    EXPECT_EQ(alice->framesOfType(QStringLiteral("user-left-group"))[0],
              frame("user-left-group", {{"groupId", groupId.toStdString()}, {"phone", "222"}}));
    alice->send(message(groupId, QStringLiteral("g1")));
    ASSERT_TRUE(alice->waitFor(QStringLiteral("ack")));
    // Bob has left before g1 is sent, so he must not get it; settle allows a wrongly sent copy to
    // arrive before the check.
    settle();
    EXPECT_TRUE(bob->framesOfType(QStringLiteral("message")).empty());
    EXPECT_EQ(alice->framesOfType(QStringLiteral("user-left-group")).size(), 1u);
    EXPECT_TRUE(carol->framesOfType(QStringLiteral("user-left-group")).empty());
}

TEST_F(RelayServerTest, MembersAreAddedOnlyByAMember) {
    auto alice = device(kAlice, QStringLiteral("a1"));
    auto bob = device(kBob, QStringLiteral("b1"));
    auto carol = device(QStringLiteral("333"), QStringLiteral("c1"));
    relay.setGroup(QStringLiteral("group_g"), QStringLiteral("G"), {kAlice, kBob});

    // Carol, who is not a member, tries to add herself. This must do nothing, which is why Alice
    // is to hold one update at the end and not two.
    carol->send(frame("add-group-members", {{"groupId", "group_g"}, {"members", Json::array({"333"})}}));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("add-group-members")));
    // 222 is in the group already and must not be listed twice. The newcomer 333 gets the update
    // as well as the old members.
    alice->send(frame("add-group-members", {{"groupId", "group_g"}, {"members", Json::array({"333", "222"})}}));
    for (auto *client : {alice.get(), bob.get(), carol.get()}) {
        ASSERT_TRUE(client->waitFor(QStringLiteral("group-members-updated")));
        EXPECT_EQ(client->framesOfType(QStringLiteral("group-members-updated"))[0],
                  frame("group-members-updated",
                        {{"room", Json{{"id", "group_g"}, {"name", "G"}, {"photoURL", ""},
                                       {"users", Json::array({"111", "222", "333"})}}}}));
    }
    settle();
    EXPECT_EQ(alice->framesOfType(QStringLiteral("group-members-updated")).size(), 1u);

    bob->send(frame("add-group-members", {{"groupId", "group_unknown"}, {"members", Json::array({"333"})}}));
    // The third frame of this type, after Carol's and Alice's. A group that does not exist gives
    // Bob no second update.
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("add-group-members"), 3));
    settle();
    EXPECT_EQ(bob->framesOfType(QStringLiteral("group-members-updated")).size(), 1u);
}

TEST_F(RelayServerTest, EveryFrameInAndOutIsLoggedWithItsConnection) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.jsonl"));
    // Turned on before the first client connects, so that the file and the log in memory hold the
    // same entries.
    ASSERT_TRUE(relay.writeFrameLog(path));
    auto alice = device(kAlice, QStringLiteral("a1"));
    auto bob = device(kBob, QStringLiteral("b1"));
    const int aliceId = relay.connectionsOf(kAlice)[0];
    const int bobId = relay.connectionsOf(kBob)[0];

    relay.dropFrames(QStringLiteral("ack"), Direction::FromRelay);
    relay.duplicateFrames(QStringLiteral("message"), Direction::FromRelay);
    alice->send(message(kBob, QStringLiteral("m1")));
    alice->sendText(QStringLiteral("not json"));
    ASSERT_TRUE(bob->waitFor(QStringLiteral("message"), 2));
    // Four frames are expected in: two registrations, the message and the text that is not JSON.
    // The last one counts as received even though it cannot be parsed.
    ASSERT_TRUE(waitUntil([&] { return relay.received().size() >= 4; }));
    // Sent after all else, so that it is the last log entry. The bytes 1 and 2 appear there in
    // base64 as "AQI=".
    relay.sendBinary(bobId, QByteArray("\x01\x02", 2));

    const auto messages = relay.frameLogOfType(QStringLiteral("message"));
    // One entry for the message coming in and two going out, as the script doubles it. Both copies
    // carry number 1: doubling happens when sending, not when numbering.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0]["direction"], "in");
    EXPECT_EQ(messages[0]["connection"], aliceId);
    EXPECT_EQ(messages[0]["account"], "111");
    EXPECT_EQ(messages[0]["device"], "a1");
    EXPECT_EQ(messages[0]["frame"], message(kBob, QStringLiteral("m1")));
    for (int i : {1, 2}) {
        EXPECT_EQ(messages[i]["direction"], "out");
        EXPECT_EQ(messages[i]["connection"], bobId);
        EXPECT_EQ(messages[i]["account"], "222");
        EXPECT_EQ(messages[i]["device"], "b1");
        EXPECT_EQ(messages[i]["frame"]["seq"], 1);
    }
    // The dropped acknowledgement never left the relay.
    EXPECT_TRUE(relay.frameLogOfType(QStringLiteral("ack")).empty());
    // A registration is logged before the connection has an account.
    const auto registrations = relay.frameLogOfType(QStringLiteral("register"));
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[0]["account"], "");
    EXPECT_EQ(relay.frameLogOfType(QStringLiteral("device-token"))[0]["account"], "111");

    const auto &log = relay.frameLog();
    // An entry has "text" at its top level when what came was not JSON. The text of a message lies
    // inside its "frame" and is not found here.
    const auto text = std::find_if(log.begin(), log.end(), [](const Json &e) { return e.contains("text"); });
    ASSERT_NE(text, log.end());
    EXPECT_EQ(*text, Json::parse(R"({"direction":"in","connection":)" + std::to_string(aliceId) +
                                 R"(,"account":"111","device":"a1","text":"not json"})"));
    EXPECT_EQ(log.back(), Json::parse(R"({"direction":"out","connection":)" + std::to_string(bobId) +
                                      R"(,"account":"222","device":"b1","binary":"AQI="})"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<Json> lines;
    while (!file.atEnd()) lines.push_back(Json::parse(file.readLine().toStdString()));
    // The file is read while the relay still runs, so entries must be written as they come and not
    // at the end.
    EXPECT_EQ(lines, log);

    EXPECT_FALSE(relay.writeFrameLog(dir.filePath(QStringLiteral("missing/frames.jsonl"))));
}

TEST_F(RelayServerTest, ScriptedFramesAreDroppedDuplicatedOrDelayed) {
    auto alice = device(kAlice, QStringLiteral("a1"));
    auto bob = device(kBob, QStringLiteral("b1"));

    // A rule given without a count applies once. The acknowledgement of m1 is dropped and that of
    // m2 arrives; m1 reaches Bob twice and m2 once, which makes three messages.
    relay.dropFrames(QStringLiteral("ack"), Direction::FromRelay);
    relay.duplicateFrames(QStringLiteral("message"), Direction::FromRelay);
    alice->send(message(kBob, QStringLiteral("m1")));
    alice->send(message(kBob, QStringLiteral("m2")));
    ASSERT_TRUE(bob->waitFor(QStringLiteral("message"), 3));
    ASSERT_TRUE(alice->waitFor(QStringLiteral("ack")));
    EXPECT_EQ(alice->framesOfType(QStringLiteral("ack"))[0]["id"], "m2");
    EXPECT_EQ(bob->framesOfType(QStringLiteral("message"))[1]["messageId"], "m1");

    relay.clearScript();
    relay.dropFrames(QStringLiteral("message"), Direction::ToRelay);
    alice->send(message(kBob, QStringLiteral("m3")));
    // A frame dropped on its way in still counts as received, but the relay does not act on it: no
    // acknowledgement and no message follow.
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("message"), 3));
    settle();
    EXPECT_EQ(alice->framesOfType(QStringLiteral("ack")).size(), 1u);
    EXPECT_EQ(bob->framesOfType(QStringLiteral("message")).size(), 3u);

    ManualTimers timers;
    relay.setTimers(timers.source());
    // An empty type stands for every type, so the acknowledgement and the message of m4 are both
    // held back.
    relay.delayFrames(QString(), Direction::FromRelay, 40ms);
    alice->send(message(kBob, QStringLiteral("m4")));
    // The delay begins when the relay handles the frame, so it has to be in before the clock is
    // moved. After 39 ms nothing has come; one more completes the 40.
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("message"), 4));
    timers.advance(39ms);
    settle();
    EXPECT_EQ(alice->framesOfType(QStringLiteral("ack")).size(), 1u);
    EXPECT_EQ(bob->framesOfType(QStringLiteral("message")).size(), 3u);
    timers.advance(1ms);
    ASSERT_TRUE(alice->waitFor(QStringLiteral("ack"), 2));
    EXPECT_EQ(alice->framesOfType(QStringLiteral("ack"))[1]["id"], "m4");
    ASSERT_TRUE(bob->waitFor(QStringLiteral("message"), 4));
    EXPECT_EQ(bob->framesOfType(QStringLiteral("message"))[3]["messageId"], "m4");
}

TEST_F(RelayServerTest, ConnectionsCanBeRefusedAndCut) {
    auto alice = device(kAlice, QStringLiteral("a1"));
    relay.setRefuseConnections(true);
    RelayClient refused(relay.url());
    EXPECT_FALSE(refused.open());
    // Refusing concerns new connections; one that is already open stays.
    EXPECT_TRUE(alice->isConnected());

    relay.setRefuseConnections(false);
    RelayClient accepted(relay.url());
    EXPECT_TRUE(accepted.open());

    relay.disconnectAll();
    EXPECT_TRUE(alice->waitUntilClosed());
    // The client can see its connection end before the relay has taken the device off its list, so
    // this is waited for.
    EXPECT_TRUE(waitUntil([&] { return !relay.isOnline(kAlice, QStringLiteral("a1")); }));
}

TEST_F(RelayServerTest, AHeldConnectionWaitsInItsHandshakeUntilTheHoldEnds) {
    auto alice = device(kAlice, QStringLiteral("a1"));
    const int accepted = relay.acceptedConnections();
    relay.setHoldConnections(true);
    // A bare socket, because its open returns at once and leaves the handshake pending while the
    // test goes on.
    QWebSocket held;
    held.open(relay.url());
    // A round trip of a connection already open: a new one not held would
    // have been taken in meanwhile.
    alice->send(message(kBob, QStringLiteral("m1")));
    ASSERT_TRUE(alice->waitFor(QStringLiteral("ack")));
    EXPECT_NE(held.state(), QAbstractSocket::ConnectedState);
    // A held connection is not counted as accepted until its handshake is done.
    EXPECT_EQ(relay.acceptedConnections(), accepted);

    relay.setHoldConnections(false);
    // The same socket gets through when the hold ends, without trying again.
    EXPECT_TRUE(waitUntil([&] { return held.state() == QAbstractSocket::ConnectedState; }));
    EXPECT_EQ(relay.acceptedConnections(), accepted + 1);
}

TEST_F(RelayServerTest, AnOutageDropsEveryConnectionUntilTheRelayListensAgainOnTheSamePort) {
    auto alice = device(kAlice, QStringLiteral("a1"));
    // Kept from before the outage, as clients that reconnect go to the address they already know.
    const quint16 port = relay.port();
    relay.stop();
    EXPECT_TRUE(alice->waitUntilClosed());
    RelayClient refused(relay.url());
    EXPECT_FALSE(refused.open());

    ASSERT_TRUE(relay.start());
    EXPECT_EQ(relay.port(), port);
    auto again = device(kAlice, QStringLiteral("a1"));
    EXPECT_TRUE(relay.isOnline(kAlice, QStringLiteral("a1")));

    // The outage sits in the log between the frames before and after it.
    const auto &log = relay.frameLog();
    // The place of an event in the log. An event that is not there gets the log's length, and the
    // comparisons below then fail.
    const auto at = [&](const char *event) {
        return std::find(log.begin(), log.end(), Json{{"event", event}}) - log.begin();
    };
    const auto tokens = relay.frameLogOfType(QStringLiteral("device-token"));
    ASSERT_EQ(tokens.size(), 2u);
    const auto firstToken = std::find(log.begin(), log.end(), tokens[0]) - log.begin();
    const auto secondToken = std::find(log.begin(), log.end(), tokens[1]) - log.begin();
    // The order proved is: first token, stopped, started, second token.
    EXPECT_LT(firstToken, at("stopped"));
    EXPECT_LT(at("stopped"), at("started"));
    EXPECT_LT(at("started"), secondToken);
    // The listen in SetUp leaves no "started" entry; the one counted is from the start after the
    // outage. `log` refers to the live log, so the count below would also see a second entry.
    EXPECT_EQ(std::count(log.begin(), log.end(), Json{{"event", "started"}}), 1);
    EXPECT_TRUE(relay.start()) << "starting a running relay changes nothing";
    EXPECT_EQ(std::count(log.begin(), log.end(), Json{{"event", "started"}}), 1);
}

// A desktop waiting to be linked and a phone, both connected but not registered, as linking works
// without an account.
class RelayLinkTest : public RelayServerTest {
protected:
    void SetUp() override {
        RelayServerTest::SetUp();
        desktop = connectClient();
        phone = connectClient();
        desktop->send(frame("link_device_init", {{"sessionId", "s-1"}}));
        // The two use separate connections, so the session must be known to the relay before the
        // phone answers it.
        ASSERT_TRUE(relay.waitForReceived(QStringLiteral("link_device_init")));
    }

    std::unique_ptr<RelayClient> desktop, phone;
};

TEST_F(RelayLinkTest, ThePhonesPayloadIsForwardedToTheWaitingDesktop) {
    // Sent twice to show that a first payload does not use up the session.
    for (int i = 0; i < 2; ++i)
        phone->send(frame("link_device_complete",
                          {{"sessionId", "s-1"}, {"encryptedPayload", "blob"}, {"senderEphemeralPublicKey", "epk"}}));
    ASSERT_TRUE(desktop->waitFor(QStringLiteral("link_device_complete"), 2));
    // The session id tells the relay which connection to forward to and is not passed on.
    EXPECT_EQ(desktop->framesOfType(QStringLiteral("link_device_complete"))[0],
              frame("link_device_complete", {{"encryptedPayload", "blob"}, {"senderEphemeralPublicKey", "epk"}}));

    phone->send(frame("link_device_complete", {{"sessionId", "other"}, {"encryptedPayload", "x"}}));
    ASSERT_TRUE(phone->waitFor(QStringLiteral("link_device_expired")));
    // A payload for an unknown session is answered to the phone as expired and does not reach the
    // desktop, which still holds two.
    EXPECT_EQ(desktop->framesOfType(QStringLiteral("link_device_complete")).size(), 2u);
}

TEST_F(RelayLinkTest, ASessionExpires) {
    // Ends the session by hand: the desktop is told and the relay forgets it.
    relay.expireLinkSession(QStringLiteral("s-1"));
    ASSERT_TRUE(desktop->waitFor(QStringLiteral("link_device_expired")));
    EXPECT_TRUE(relay.linkSessions().isEmpty());

    // Set before s-2 is opened, which then runs out by itself. The desktop still holds the notice
    // for s-1, so the second one is waited for.
    relay.setLinkExpiry(20ms);
    desktop->send(frame("link_device_init", {{"sessionId", "s-2"}}));
    ASSERT_TRUE(desktop->waitFor(QStringLiteral("link_device_expired"), 2));
    // The session has ended by now, so the phone is told the same as for one that did not exist.
    phone->send(frame("link_device_complete", {{"sessionId", "s-2"}, {"encryptedPayload", "x"}}));
    ASSERT_TRUE(phone->waitFor(QStringLiteral("link_device_expired")));
}

} // namespace
} // namespace velorin::test
