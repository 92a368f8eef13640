/*
 * Checks the store that keeps a ratchet session per peer device and wraps content keys in
 * envelopes for it. install writes a row at version 1; seal loads it, advances the ratchet and
 * saves it on condition that the version has not moved, retrying if it has. open only computes: it
 * returns the content key and a session update, which the caller writes with commit or together
 * with the message through insertOpenedMessages. The tests read the row's version to see what was
 * saved, and play the peer with a plain DoubleRatchet from Handshake.
 */
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/session_envelope.h"
#include "core/crypto/x3dh.h"
#include "data/local/app_database.h"
#include "data/local/daos/crypto_session_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/ratchet_session_store.h"
#include "data/local/sql_connection.h"
#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace velorin {
namespace {

const SessionAddress kBob{QStringLiteral("420600"), QStringLiteral("bob-desk")};
const SessionAddress kAlice{QStringLiteral("420700"), QStringLiteral("alice-desk")};

// Alice's session to Bob's signed prekey, and Bob's answer to it.
struct Handshake {
    // Initialisers below use members declared above them, so the declaration order must stay: the
    // signed prekey needs Bob's identity, the session needs the prekey, the header needs the
    // session.
    EcKeyPair aliceIdentity = CryptoUtils::generateKeyPair();
    EcKeyPair bobIdentity = CryptoUtils::generateKeyPair();
    SignedPrekey bobSigned = X3dh::generateSignedPrekey(bobIdentity.privateKey, 1);
    InitiatedSession alice = X3dh::initiate(
        PrekeyBundle{bobIdentity.publicKey, 1, bobSigned.keyPair.publicKey, bobSigned.signature, {}, {}},
        aliceIdentity.privateKey);
    InitialMessageHeader header = alice.headerFor(aliceIdentity.publicKey);

    // Builds a new ratchet from the header on each call, so a test gets Bob at the start of the
    // session. No one-time key is passed because the bundle above offered none.
    DoubleRatchet bobResponder() const {
        return X3dh::respond(header, bobIdentity.privateKey, std::nullopt, bobSigned.keyPair);
    }
};

QByteArray contentKey(char fill) {
    return QByteArray(32, fill);
}

class RatchetSessionStoreTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        database = makeDatabase();
        store = std::make_unique<RatchetSessionStore>(database->cryptoSessionDao());
    }

    void runSql(AppDatabase &db, const QString &sql) {
        test::waitFor(db.execute([sql](SqlConnection &connection) { connection.executeScript(sql); }));
    }

    // Opens and writes what the opening produced, as storing its message does.
    QByteArray openAndStore(const SessionAddress &address, const SessionEnvelope &envelope) {
        auto opened = test::waitFor(store->open(address, envelope, {}));
        test::waitFor(store->commit(opened.sessions));
        return opened.contentKey.value_or(QByteArray());
    }

    std::optional<RatchetSessionEntry> row(const SessionAddress &address) {
        return test::waitFor(database->cryptoSessionDao().loadSession(address.toString()));
    }

    SessionEnvelope seal(RatchetSessionStore &on, char fill) {
        auto envelope = test::waitFor(on.seal(kBob, contentKey(fill), kAlice.deviceId));
        // EXPECT rather than ASSERT, as ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(envelope.has_value());
        return SessionEnvelope::decode(envelope.value_or(QString()));
    }

    // Members are destroyed in reverse order, so the store goes before the database whose DAO it
    // was built on.
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<RatchetSessionStore> store;
    Handshake handshake;
};

TEST_F(RatchetSessionStoreTest, TheInitialHeaderTravelsUntilThePeerFirstAnswers) {
    EXPECT_EQ(test::waitFor(store->seal(kBob, contentKey(1), kAlice.deviceId)), std::nullopt) << "no session yet";

    test::waitFor(store->install(kBob, handshake.alice.ratchet, handshake.header));
    const auto installed = row(kBob);
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(installed->version, 1);
    EXPECT_TRUE(installed->pendingInitialHeader.has_value());

    const SessionEnvelope first = seal(*store, 1);
    const SessionEnvelope second = seal(*store, 2);
    EXPECT_EQ(first.s, kAlice.deviceId);
    EXPECT_EQ(first.x, handshake.header);
    EXPECT_EQ(second.x, handshake.header);
    EXPECT_EQ(first.m.h.n, 0);
    EXPECT_EQ(second.m.h.n, 1);
    // One from install and one for each of the two seals: a seal saves its advanced state.
    EXPECT_EQ(row(kBob)->version, 3);

    // Bob answers in the session the header started.
    DoubleRatchet bob = handshake.bobResponder();
    EXPECT_EQ(bob.decrypt(first.m), QString::fromLatin1(contentKey(1).toBase64()));
    // Bob can encrypt only after the decrypt above: in the double ratchet the responder gets a
    // sending chain with the first message it receives.
    const SessionEnvelope answer{bob.encrypt(QString::fromLatin1(contentKey(9).toBase64())), kBob.deviceId, {}};
    EXPECT_EQ(openAndStore(kBob, answer), contentKey(9));
    // The answer proves that Bob has the session, so the stored update also clears the header and
    // the next envelope goes out without it.
    EXPECT_FALSE(row(kBob)->pendingInitialHeader.has_value());
    EXPECT_FALSE(seal(*store, 3).x.has_value());
}

TEST_F(RatchetSessionStoreTest, InstallReplacesAnExistingSession) {
    test::waitFor(store->install(kBob, handshake.alice.ratchet, handshake.header));
    seal(*store, 1);
    seal(*store, 2);
    const Handshake other;
    test::waitFor(store->install(kBob, other.alice.ratchet, std::nullopt));
    const auto replaced = row(kBob);
    ASSERT_TRUE(replaced.has_value());
    // The seals had raised the version to 3. Install starts over at 1, and the message number
    // below at 0, so nothing of the old chain carries on.
    EXPECT_EQ(replaced->version, 1);
    EXPECT_FALSE(replaced->pendingInitialHeader.has_value());
    EXPECT_EQ(seal(*store, 3).m.h.n, 0);
}

TEST_F(RatchetSessionStoreTest, NewObjectsOverTheSameDatabaseContinueTheSession) {
    test::waitFor(store->install(kBob, handshake.alice.ratchet, handshake.header));
    const SessionEnvelope first = seal(*store, 1);
    store.reset();
    database.reset();

    database = makeDatabase();
    store = std::make_unique<RatchetSessionStore>(database->cryptoSessionDao());
    const SessionEnvelope second = seal(*store, 2);
    // Number 1, not 0: the state came from the row. Starting at 0 again would use the first
    // message's key a second time.
    EXPECT_EQ(second.m.h.n, 1);
    EXPECT_EQ(second.x, handshake.header);

    DoubleRatchet bob = handshake.bobResponder();
    bob.decrypt(first.m);
    EXPECT_EQ(bob.decrypt(second.m), QString::fromLatin1(contentKey(2).toBase64()));
}

TEST_F(RatchetSessionStoreTest, TwoStoresOnTwoDatabaseObjectsSealInTurn) {
    test::waitFor(store->install(kBob, handshake.alice.ratchet, handshake.header));
    auto otherDatabase = makeDatabase();
    RatchetSessionStore other(otherDatabase->cryptoSessionDao());
    // Both connections open before the race starts, so it really is one.
    ASSERT_TRUE(test::waitFor(otherDatabase->cryptoSessionDao().loadSession(kBob.toString())).has_value());

    // Started together; each store's own seals queue behind each other, the
    // two stores race through the version check.
    auto a1 = store->seal(kBob, contentKey(1), kAlice.deviceId);
    auto b1 = other.seal(kBob, contentKey(2), kAlice.deviceId);
    auto a2 = store->seal(kBob, contentKey(3), kAlice.deviceId);
    auto b2 = other.seal(kBob, contentKey(4), kAlice.deviceId);
    std::vector<SessionEnvelope> envelopes;
    for (auto *task : {&a1, &b1, &a2, &b2}) envelopes.push_back(SessionEnvelope::decode(*test::waitFor(std::move(*task))));

    std::set<qint64> numbers;
    for (const auto &envelope : envelopes) numbers.insert(envelope.m.h.n);
    // Four different numbers mean no two seals advanced from the same state. A seal can lose only
    // to the other store's two saves, so at most twice, and its three tries are enough.
    EXPECT_EQ(numbers, (std::set<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(row(kBob)->version, 5);

    // Bob opens every one of them with the key it was sealed with.
    DoubleRatchet bob = handshake.bobResponder();
    const char fills[] = {1, 2, 3, 4};
    // The list follows the tasks, not the message numbers, so Bob may meet number 1 before number
    // 0 and must keep the key he skipped.
    for (size_t i = 0; i < envelopes.size(); ++i)
        EXPECT_EQ(bob.decrypt(envelopes[i].m), QString::fromLatin1(contentKey(fills[i]).toBase64()));
}

TEST_F(RatchetSessionStoreTest, ALostSaveIsRetriedFromAFreshLoadAndThreeLossesFail) {
    test::waitFor(store->install(kBob, handshake.alice.ratchet, handshake.header));
    // Another writer that always gets there first: the update finds the
    // version moved on. `losses` says how many saves lose.
    runSql(*database, QStringLiteral(
        "CREATE TABLE losses (n INTEGER); INSERT INTO losses VALUES (1);"
        "CREATE TRIGGER lose BEFORE UPDATE ON ratchet_sessions WHEN (SELECT n FROM losses) > 0 "
        "BEGIN UPDATE losses SET n = n - 1; SELECT RAISE(IGNORE); END;"));
    {
        // The trigger takes 1 off the count and RAISE(IGNORE) then abandons the update without an
        // error, keeping the countdown. The first save changes no row, as if another writer had
        // won, and the second goes through.
        test::LogCapture log;
        const SessionEnvelope envelope = seal(*store, 1);
        EXPECT_EQ(envelope.m.h.n, 0);
        EXPECT_EQ(log.count(QStringLiteral("[Velorin ratchet] seal lost the race for 420600.bob-desk, retrying")), 1);
    }
    runSql(*database, QStringLiteral("UPDATE losses SET n = 3;"));
    test::LogCapture log;
    try {
        test::waitFor(store->seal(kBob, contentKey(2), kAlice.deviceId));
        ADD_FAILURE() << "three lost saves must fail";
    } catch (const CryptoException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Could not save the session for 420600.bob-desk."));
    }
    // Two lines for three losses, as the third ends in the exception instead of a retry.
    EXPECT_EQ(log.count(QStringLiteral("lost the race")), 2);
    EXPECT_EQ(row(kBob)->version, 2) << "nothing of the failed seal was saved";
}

TEST_F(RatchetSessionStoreTest, ACorruptRowIsDroppedWithOneLineThatQuotesNothingOfIt) {
    struct Case {
        const char *name;
        QString state;
        std::optional<QString> header;
    };
    // A state that loads, so that in the last two cases the header alone is what makes the row
    // corrupt.
    const QString goodState = QString::fromStdString(handshake.alice.ratchet.toJson().dump());
    const Case cases[] = {
        {"state not JSON", QStringLiteral("{\"rootKey\": \"c2VjcmV0"), std::nullopt},
        {"state not an object", QStringLiteral("[\"c2VjcmV0\"]"), std::nullopt},
        {"state of the wrong shape", QStringLiteral("{\"rootKey\": 7, \"selfPriv\": \"c2VjcmV0\"}"), std::nullopt},
        {"header not an object", goodState, QStringLiteral("\"c2VjcmV0\"")},
        {"header of the wrong shape", goodState, QStringLiteral("{\"ik\": 1, \"ek\": \"c2VjcmV0\"}")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Expected version 0 means no row may exist yet. The save works in each round because the
        // round before dropped its row.
        ASSERT_TRUE(test::waitFor(
            database->cryptoSessionDao().saveSessionIfUnchanged(kBob.toString(), 0, c.header, c.state)));
        test::LogCapture log;
        EXPECT_EQ(test::waitFor(store->seal(kBob, contentKey(1), kAlice.deviceId)), std::nullopt);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[Velorin ratchet] corrupt session for 420600.bob-desk, dropping: ")));
        // The broken part of each case holds this text. A JSON parser's error message can quote
        // its input, so it cannot simply be passed on to the log.
        EXPECT_FALSE(log.lines()[0].contains(QStringLiteral("c2VjcmV0")));
        EXPECT_FALSE(row(kBob).has_value());
    }
}

TEST_F(RatchetSessionStoreTest, OpenFailsWithoutASessionAndOnACopyOfAnOpenedMessage) {
    const SessionEnvelope nothing{RatchetMessage{RatchetHeader{QStringLiteral("k"), 0, 0}, QStringLiteral("c")},
                                  kAlice.deviceId, {}};
    try {
        test::waitFor(store->open(kAlice, nothing, {}));
        ADD_FAILURE();
    } catch (const CryptoException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No session with 420700.alice-desk."));
    }

    // Bob's side of the handshake: Alice's first message opens once.
    DoubleRatchet alice = handshake.alice.ratchet;
    const SessionEnvelope first{alice.encrypt(QString::fromLatin1(contentKey(5).toBase64())), kAlice.deviceId,
                                handshake.header};
    DoubleRatchet bob = handshake.bobResponder();
    // Bob spends the key of Alice's first message outside the store, so the installed state
    // already counts it as opened.
    bob.decrypt(first.m);
    test::waitFor(store->install(kAlice, bob, std::nullopt));
    const SessionEnvelope second{alice.encrypt(QString::fromLatin1(contentKey(6).toBase64())), kAlice.deviceId,
                                 handshake.header};
    EXPECT_EQ(openAndStore(kAlice, second), contentKey(6));
    const qint64 version = row(kAlice)->version;
    EXPECT_THROW(test::waitFor(store->open(kAlice, second, {})), DuplicateMessageException);
    // This envelope still carries the initial header. Were a repeated header to start the session
    // afresh, the message would open again.
    EXPECT_THROW(test::waitFor(store->open(kAlice, first, {})), DuplicateMessageException);
    EXPECT_EQ(row(kAlice)->version, version);
}

TEST_F(RatchetSessionStoreTest, AnOpenedStateBecomesDurableOnlyWithItsMessageAndOnlyOverTheStateItCameFrom) {
    // Bob's side: a confirmed session with Alice, who sends one more message.
    DoubleRatchet alice = handshake.alice.ratchet;
    DoubleRatchet bob = handshake.bobResponder();
    bob.decrypt(alice.encrypt(QString::fromLatin1(contentKey(1).toBase64())));
    test::waitFor(store->install(kAlice, bob, std::nullopt));
    const SessionEnvelope next{alice.encrypt(QString::fromLatin1(contentKey(2).toBase64())), kAlice.deviceId, {}};
    auto &messages = database->messageDao();
    const QList<MessageEntryCompanion> records{MessageEntryCompanion::insert(
        QStringLiteral("m2"), kAlice.phone, kAlice.phone, QStringLiteral("hello"), 1000)};
    const auto messageStored = [&] { return test::waitFor(messages.getMessageById(QStringLiteral("m2"))).has_value(); };

    auto opened = test::waitFor(store->open(kAlice, next, {}));
    EXPECT_EQ(opened.contentKey, contentKey(2));
    // The advanced state so far exists only in opened.sessions, tied to version 1, which it was
    // loaded at.
    EXPECT_EQ(row(kAlice)->version, 1) << "opening saves nothing";

    {
        SCOPED_TRACE("the row fails after the session was written");
        runSql(*database, QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON messages "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        // The trigger aborts the message insert after the session was written, and both are undone
        // as one transaction. Had the session stayed, the envelope could not be opened again and
        // its message would be lost.
        EXPECT_ANY_THROW(test::waitFor(messages.insertOpenedMessages(records, opened.sessions)));
        runSql(*database, QStringLiteral("DROP TRIGGER refuse;"));
        EXPECT_EQ(row(kAlice)->version, 1);
        EXPECT_FALSE(messageStored());
    }
    {
        SCOPED_TRACE("another writer saved the session in between");
        // Sealing an answer saves version 2, while opened.sessions was computed from 1. Writing
        // that over it would erase the advance of the sending chain, and the next seal would reuse
        // a key.
        ASSERT_TRUE(test::waitFor(store->seal(kAlice, contentKey(3), kBob.deviceId)).has_value());
        EXPECT_THROW(test::waitFor(messages.insertOpenedMessages(records, opened.sessions)), SessionChangedException);
        EXPECT_EQ(row(kAlice)->version, 2);
        EXPECT_FALSE(messageStored());
    }

    // Opened again from the state that won, both are stored.
    opened = test::waitFor(store->open(kAlice, next, {}));
    // The second opening works because the first was never saved; this one builds on version 2 and
    // writes 3.
    test::waitFor(messages.insertOpenedMessages(records, opened.sessions));
    EXPECT_TRUE(messageStored());
    EXPECT_EQ(row(kAlice)->version, 3);
    EXPECT_THROW(test::waitFor(store->open(kAlice, next, {})), DuplicateMessageException);
}

TEST_F(RatchetSessionStoreTest, KnownDevicesAreThePhonesOwnAndWildcardsReachNothing) {
    auto &dao = database->cryptoSessionDao();
    const QString state = QString::fromStdString(handshake.alice.ratchet.toJson().dump());
    // Near misses for phone 42060: a longer phone with the same start, a text without the dot, and
    // one holding an underscore, which LIKE would match with any character.
    for (const char *address : {"42060.1", "42060.7", "420601.1", "42060x", "4206_.9"})
        test::waitFor(dao.saveSessionIfUnchanged(QString::fromLatin1(address), 0, std::nullopt, state));

    const auto known = test::waitFor(store->knownDevicesOf(QStringLiteral("42060")));
    QStringList texts;
    for (const auto &address : known) texts.append(address.toString());
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("42060.1"), QStringLiteral("42060.7")}));
    // As a pattern, 4206_ would match the two devices of 42060. The result is empty even though
    // 4206_.9 is stored.
    EXPECT_TRUE(test::waitFor(store->knownDevicesOf(QStringLiteral("4206_"))).isEmpty());

    // If the phone were used as a LIKE pattern, % would match every session and delete them all;
    // the count below shows that both rows are still there.
    test::waitFor(store->deleteSessionsForPhone(QStringLiteral("%")));
    test::waitFor(store->deleteSessionsForPhone(QStringLiteral("4206_")));
    EXPECT_EQ(test::waitFor(dao.sessionsForPhone(QStringLiteral("42060"))).size(), 2);
    test::waitFor(store->deleteSessionsForPhone(QStringLiteral("42060")));
    EXPECT_TRUE(test::waitFor(dao.sessionsForPhone(QStringLiteral("42060"))).isEmpty());
    EXPECT_TRUE(test::waitFor(dao.loadSession(QStringLiteral("420601.1"))).has_value());
}

TEST_F(RatchetSessionStoreTest, OwnPrekeysAreFoundByKindAndConsumedOnce) {
    auto &dao = database->cryptoSessionDao();
    const EcKeyPair signedPair = CryptoUtils::generateKeyPair();
    const EcKeyPair oneTimePair = CryptoUtils::generateKeyPair();
    // Both kinds use id 5, so a lookup or a delete that went by id alone would hit the wrong key.
    QList<LocalPrekeyEntryCompanion> prekeys{
        LocalPrekeyEntryCompanion::insert(QStringLiteral("signed"), 5, signedPair.publicKey, signedPair.privateKey, 1,
                                          std::optional<QString>(QStringLiteral("sig"))),
        LocalPrekeyEntryCompanion::insert(QStringLiteral("onetime"), 5, oneTimePair.publicKey, oneTimePair.privateKey,
                                          1)};
    test::waitFor(dao.storePrekeys(std::move(prekeys)));
    EXPECT_EQ(test::waitFor(store->ownSignedPrekey(5)), signedPair);
    EXPECT_EQ(test::waitFor(store->ownOneTimePrekey(5)), oneTimePair);
    EXPECT_EQ(test::waitFor(store->ownOneTimePrekey(6)), std::nullopt);
    SessionUpdate used;
    // Consumption is recorded in a SessionUpdate and takes effect with commit, so it can be
    // written along with the session that used the key.
    used.consumeOneTimePrekey(5);
    test::waitFor(store->commit(used));
    EXPECT_EQ(test::waitFor(store->ownOneTimePrekey(5)), std::nullopt);
    EXPECT_EQ(test::waitFor(store->ownSignedPrekey(5)), signedPair);

    test::waitFor(store->install(kBob, handshake.alice.ratchet, handshake.header));
    test::waitFor(store->deleteEverything());
    EXPECT_FALSE(row(kBob).has_value());
    EXPECT_EQ(test::waitFor(store->ownSignedPrekey(5)), std::nullopt);
}

} // namespace
} // namespace velorin
