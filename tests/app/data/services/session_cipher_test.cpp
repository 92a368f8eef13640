/*
 * Exercises SessionCipher end to end: one device seals a content key into an envelope per
 * receiving device, and the others open their copies. Devices are SessionDevice objects with their
 * own database files, joined by one in-memory prekey directory and one clock. Opening does not
 * store the new session state; it returns the update, and the caller must commit it, which the
 * open helpers do and some tests leave out on purpose. Later tests cover repeated messages,
 * sessions that no longer match, changed identity keys and two sets of services sharing a
 * database.
 */
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/session_envelope.h"
#include "core/crypto/x3dh.h"
#include "data/local/ratchet_session_store.h"
#include "data/services/session_cipher.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "support/fakes/fake_identity_keys.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QString kAlice = QStringLiteral("420700");
const QString kBob = QStringLiteral("420600");

// openContentKey() takes the envelopes as a map from device address to envelope, while sealing
// gives a list of pairs.
QMap<QString, QString> asMap(const SealedContentKey &sealed) {
    QMap<QString, QString> map;
    for (const auto &[address, envelope] : sealed.entries) map.insert(address, envelope);
    return map;
}

// Keeps the order of the entries, so a comparison with a fixed list also checks the order in which
// devices are addressed.
QStringList addressesOf(const SealedContentKey &sealed) {
    QStringList addresses;
    for (const auto &entry : sealed.entries) addresses.append(entry.first);
    return addresses;
}

// The optional x is the header that lets a receiver set up a session. It is sent while the sender
// has not yet opened an answer. An address without an envelope makes value() throw, so a wrong
// address fails the test instead of giving false.
bool carriesHeader(const SealedContentKey &sealed, const QString &address) {
    return SessionEnvelope::decode(sealed.envelopeFor(address).value()).x.has_value();
}

// Gives the exception's text, or nothing if the opening succeeded. It commits nothing in either
// case, so the device's stored sessions are changed only by what the cipher itself writes.
std::optional<QString> failureOf(QCoro::Task<OpenedContentKey> task) {
    try {
        test::waitFor(std::move(task));
        return std::nullopt;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

class SessionCipherTest : public test::TempDirTest {
protected:

    // Builds a device whose files are named after phone and device id, such as 420600_b1.sqlite.
    // Numbers other than Alice's and Bob's share otherIdentity. The returned reference stays valid
    // when more devices are added, because the vector moves the pointers and not the devices.
    // Without publishing, no prekeys go to the directory and others cannot start a session with
    // the device.
    test::SessionDevice &device(const QString &phone, const QString &deviceId, bool publish = true) {
        const EcKeyPair &identity = phone == kAlice ? aliceIdentity : phone == kBob ? bobIdentity : otherIdentity;
        const QString name = phone + QLatin1Char('_') + deviceId;
        test::SessionDevice::Options options{tempPath(name + QStringLiteral(".sqlite")),
                                             tempPath(name + QStringLiteral(".json")),
                                             phone,
                                             deviceId,
                                             identity,
                                             directory,
                                             timing};
        devices.push_back(std::make_unique<test::SessionDevice>(std::move(options)));
        if (publish) devices.back()->publish();
        return *devices.back();
    }

    SealedContentKey seal(test::SessionDevice &from, const QByteArray &key, QStringList recipients) {
        return test::waitFor(from.cipher().sealContentKey(key, std::move(recipients)));
    }

    // Opens and stores the session state the opening produced, as storing
    // the message does.
    static std::optional<QByteArray> open(test::SessionDevice &on, const SealedContentKey &sealed,
                                          const QString &sender, const QString &messageId = QStringLiteral("m")) {
        return committed(on, on.cipher().openContentKey(asMap(sealed), messageId, sender, {}));
    }

    // The same for a message that comes with a single envelope instead of the map for all devices.
    static std::optional<QByteArray> openSingle(test::SessionDevice &on, const QString &messageId,
                                                const QString &envelope, const QString &sender) {
        return committed(on, on.cipher().openSingleContentKey(messageId, envelope, sender, {}));
    }

    static std::optional<QByteArray> committed(test::SessionDevice &on, QCoro::Task<OpenedContentKey> opening) {
        return test::waitFor(commitAfter(&on, std::move(opening)));
    }

    // The device comes as a pointer because a coroutine copies its parameters into its frame; the
    // device itself must live until the task has ended.
    static QCoro::Task<std::optional<QByteArray>> commitAfter(test::SessionDevice *on,
                                                              QCoro::Task<OpenedContentKey> opening) {
        // If the opening fails, the exception leaves here and the commit below is not reached.
        auto opened = co_await std::move(opening);
        // The key is handed out only after the state is written. The commit can fail too, when the
        // session has changed in the meantime.
        co_await on->store().commit(opened.sessions);
        co_return opened.contentKey;
    }

    // The signed prekey a device published, as a bundle without a one-time
    // prekey: what the server hands out once they are used up.
    PrekeyBundle bundleWithoutOneTimePrekey(test::SessionDevice &of, const EcKeyPair &identity) {
        // Relies on the first publication carrying a signed prekey, so the device must have been
        // published. The identity passed in must be the one that signed it.
        const auto &signedForm = *of.publisher().publications.front().signedPrekey;
        return PrekeyBundle{identity.publicKey, signedForm.at("keyId").get<qint64>(),
                            QString::fromStdString(signedForm.at("publicKey").get<std::string>()),
                            QString::fromStdString(signedForm.at("signature").get<std::string>()), std::nullopt,
                            std::nullopt};
    }

    const EcKeyPair aliceIdentity = CryptoUtils::generateKeyPair();
    const EcKeyPair bobIdentity = CryptoUtils::generateKeyPair();
    const EcKeyPair otherIdentity = CryptoUtils::generateKeyPair();
    std::shared_ptr<test::InMemoryPrekeyDirectory> directory = std::make_shared<test::InMemoryPrekeyDirectory>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'700'000'000'000);
    // Sessions that stopped working are dropped at most once within these 1000 milliseconds; the
    // test of that interval steps to 999 and then to 1000.
    SessionCipher::Timing timing{.healingInterval = 1000ms, .clock = clock};
    std::vector<std::unique_ptr<test::SessionDevice>> devices;
};

TEST_F(SessionCipherTest, OneSealReachesEveryOtherDeviceOfBothAccounts) {
    auto &a1 = device(kAlice, QStringLiteral("a1"));
    auto &a2 = device(kAlice, QStringLiteral("a2"));
    auto &a3 = device(kAlice, QStringLiteral("a3"));
    auto &b1 = device(kBob, QStringLiteral("b1"));
    auto &b2 = device(kBob, QStringLiteral("b2"));

    const QByteArray key = CryptoUtils::generateContentKey();
    const SealedContentKey sealed = seal(a1, key, {kBob});
    // Alice's other two devices get copies next to Bob's two; the sending device a1 is not in the
    // list.
    EXPECT_EQ(addressesOf(sealed), (QStringList{QStringLiteral("420600.b1"), QStringLiteral("420600.b2"),
                                                QStringLiteral("420700.a2"), QStringLiteral("420700.a3")}));
    // The sender passed in is Alice for her own devices as well, since the message comes from her
    // account.
    for (test::SessionDevice *receiver : {&b1, &b2, &a2, &a3}) {
        SCOPED_TRACE(receiver->address().toStdString());
        EXPECT_TRUE(carriesHeader(sealed, receiver->address()));
        EXPECT_EQ(open(*receiver, sealed, kAlice), key);
    }
    EXPECT_EQ(open(a1, sealed, kAlice), std::nullopt) << "nothing was sealed for the sending device";

    // Every copy carries the header until that device's first answer has
    // been opened here.
    const SealedContentKey again = seal(a1, CryptoUtils::generateContentKey(), {kBob});
    for (const auto &address : addressesOf(again)) EXPECT_TRUE(carriesHeader(again, address)) << address.toStdString();

    const QByteArray replyKey = CryptoUtils::generateContentKey();
    const SealedContentKey reply = seal(b1, replyKey, {kAlice});
    EXPECT_FALSE(carriesHeader(reply, QStringLiteral("420700.a1"))) << "b1 answers in the session a1 started";
    // Opening and committing this answer is what confirms a1's session with b1, and with it ends
    // the header on copies for b1.
    EXPECT_EQ(open(a1, reply, kBob), replyKey);

    const SealedContentKey third = seal(a1, CryptoUtils::generateContentKey(), {kBob});
    // Confirmation counts per device: b2 and a2 have not answered, so their copies still carry the
    // header.
    EXPECT_FALSE(carriesHeader(third, QStringLiteral("420600.b1")));
    EXPECT_TRUE(carriesHeader(third, QStringLiteral("420600.b2")));
    EXPECT_TRUE(carriesHeader(third, QStringLiteral("420700.a2")));
}

TEST_F(SessionCipherTest, TargetPhonesAreTrimmedCountedOnceAndGroupsLeftOut) {
    auto &a1 = device(kAlice, QStringLiteral("a1"));
    device(kBob, QStringLiteral("b1"));
    device(kAlice, QStringLiteral("a2"));

    // The two spellings of Bob's number count as one, the group and the empty entry fall away, and
    // the tabbed number is Alice's own. That leaves two accounts and so two requests for a device
    // list.
    const SealedContentKey sealed =
        seal(a1, CryptoUtils::generateContentKey(),
             {QStringLiteral(" 420600 "), kBob, QStringLiteral("group_7"), QString(), QStringLiteral("\t420700")});
    EXPECT_EQ(addressesOf(sealed), (QStringList{QStringLiteral("420600.b1"), QStringLiteral("420700.a2")}));
    EXPECT_EQ(directory->deviceListRequests, 2);

    // Without a device list the stored sessions name the devices; an account
    // with neither gets nothing.
    directory->failDeviceLists = true;
    test::LogCapture log;
    // The sessions stored by the first seal stand in for the missing device lists. 420999 has no
    // session yet and therefore no known device.
    const SealedContentKey fallback =
        seal(a1, CryptoUtils::generateContentKey(), {kBob, QStringLiteral("420999")});
    EXPECT_EQ(addressesOf(fallback), (QStringList{QStringLiteral("420600.b1"), QStringLiteral("420700.a2")}));
    EXPECT_EQ(log.count(QStringLiteral("[Velorin session] device list for 420600 unavailable: device list unavailable")), 1);

    // With an empty device id there is no address to send from, so sealing gives an empty result
    // instead of an error.
    test::SessionDevice &unregistered = device(kAlice, QString(), false);
    EXPECT_FALSE(unregistered.cipher().myAddress().has_value());
    EXPECT_TRUE(seal(unregistered, CryptoUtils::generateContentKey(), {kBob}).isEmpty());
}

TEST_F(SessionCipherTest, AKeyAlreadyStoredWithTheMessageNeedsNoSession) {
    auto &b1 = device(kBob, QStringLiteral("b1"));
    const QByteArray key = CryptoUtils::generateContentKey();
    // The key is stored as Base64 text under the message id. The envelopes used with it are
    // unreadable on purpose: an attempt to decode one would show up as a failure.
    b1.storedContentKeys.insert(QStringLiteral("m1"), QString::fromLatin1(key.toBase64()));
    const QMap<QString, QString> damaged{{QStringLiteral("420600.b1"), QStringLiteral("not an envelope")}};

    EXPECT_EQ(test::waitFor(b1.cipher().openContentKey(damaged, QStringLiteral("m1"), kAlice, {})).contentKey, key);
    EXPECT_EQ(openSingle(b1, QStringLiteral("m1"), QStringLiteral("x"), kAlice), key);
    // The stored key is not used when the message has no entry for this device.
    EXPECT_EQ(test::waitFor(b1.cipher().openContentKey({}, QStringLiteral("m1"), kAlice, {})).contentKey,
              std::nullopt);
    // Nothing is stored for m2, so the text itself is examined. It is turned down quietly, without
    // an exception.
    EXPECT_EQ(openSingle(b1, QStringLiteral("m2"), key.toBase64(), kAlice), std::nullopt)
        << "a plain content key is no envelope";
    // An envelope meant for b2 alone is no error on b1; there is neither a key nor a session
    // update to commit.
    const QMap<QString, QString> forOthers{{QStringLiteral("420600.b2"), QStringLiteral("x")}};
    const auto none = test::waitFor(b1.cipher().openContentKey(forOthers, QStringLiteral("m2"), kAlice, {}));
    EXPECT_EQ(none.contentKey, std::nullopt);
    EXPECT_TRUE(none.sessions.isEmpty());
}

TEST_F(SessionCipherTest, OpeningSavesNothingUntilItsUpdateIsWritten) {
    auto &a1 = device(kAlice, QStringLiteral("a1"));
    auto &b1 = device(kBob, QStringLiteral("b1"));
    const QByteArray firstKey = CryptoUtils::generateContentKey();
    const QByteArray secondKey = CryptoUtils::generateContentKey();
    const SealedContentKey first = seal(a1, firstKey, {kBob});
    // Sealed before b1 has answered, so both messages belong to the same new session and both can
    // be opened from a header.
    const SealedContentKey second = seal(a1, secondKey, {kBob});
    // The header names the one-time prekey it was made for; the checks below follow that id
    // through opening and commit.
    const qint64 oneTimeId = *SessionEnvelope::decode(*first.envelopeFor(b1.address())).x->opk;

    // Opened, but its message was never stored: no trace of it.
    const auto unstored = test::waitFor(b1.cipher().openContentKey(asMap(first), QStringLiteral("m1"), kAlice, {}));
    EXPECT_EQ(unstored.contentKey, firstKey);
    EXPECT_TRUE(test::waitFor(b1.store().knownDevicesOf(kAlice)).isEmpty());
    EXPECT_TRUE(test::waitFor(b1.store().ownOneTimePrekey(oneTimeId)).has_value());

    // As a batch: the second message opens from the state the first left
    // pending, and both are written at once.
    const auto opened = test::waitFor(b1.cipher().openContentKey(asMap(first), QStringLiteral("m1"), kAlice, {}));
    EXPECT_EQ(opened.contentKey, firstKey) << "the same message opens again";
    // Passing the first opening's update lets the second message build on state that is not yet in
    // the database.
    const auto both =
        test::waitFor(b1.cipher().openContentKey(asMap(second), QStringLiteral("m2"), kAlice, opened.sessions));
    EXPECT_EQ(both.contentKey, secondKey);
    // Two messages with the same peer end in one write for its address, and the one-time prekey is
    // listed as consumed once.
    ASSERT_EQ(both.sessions.writes().size(), 1u);
    EXPECT_EQ(both.sessions.writes()[0].address, QStringLiteral("420700.a1"));
    EXPECT_EQ(both.sessions.consumedOneTimePrekeys(), QList<qint64>{oneTimeId});
    test::waitFor(b1.store().commit(both.sessions));
    EXPECT_FALSE(test::waitFor(b1.store().ownOneTimePrekey(oneTimeId)).has_value());
    // After the commit the same message lies behind the stored state and is rejected as a repeat.
    EXPECT_EQ(failureOf(b1.cipher().openContentKey(asMap(second), QStringLiteral("m2"), kAlice, {})),
              QStringLiteral("Message number went backwards."));

    const QByteArray reply = CryptoUtils::generateContentKey();
    EXPECT_EQ(open(a1, seal(b1, reply, {kAlice}), kBob), reply);
}

TEST_F(SessionCipherTest, AHeaderToAUsedOneTimePrekeyFailsAndChangesNothing) {
    auto &a1 = device(kAlice, QStringLiteral("a1"));
    auto &b1 = device(kBob, QStringLiteral("b1"));
    const SealedContentKey first = seal(a1, CryptoUtils::generateContentKey(), {kBob});
    // Read out before the message is opened, because the expected error text names this id.
    const qint64 oneTimeId = *SessionEnvelope::decode(*first.envelopeFor(b1.address())).x->opk;
    ASSERT_TRUE(open(b1, first, kAlice).has_value());
    // With the session gone, the header would have to set up a new one, and that needs the
    // one-time prekey that the committed opening used up.
    test::waitFor(b1.cipher().forgetSessionsWith(kAlice));

    EXPECT_EQ(failureOf(b1.cipher().openContentKey(asMap(first), QStringLiteral("m"), kAlice, {})),
              QStringLiteral("The one-time prekey #") + QString::number(oneTimeId) +
                  QStringLiteral(" this message was sent to has already been used."));
    EXPECT_TRUE(test::waitFor(b1.store().knownDevicesOf(kAlice)).isEmpty());
    // The failed attempt does not use up another key; the next id is still there.
    EXPECT_TRUE(test::waitFor(b1.store().ownOneTimePrekey(oneTimeId + 1)).has_value());
}

TEST_F(SessionCipherTest, ACopyOfAnOpenedMessageLeavesTheSessionAlone) {
    auto &a1 = device(kAlice, QStringLiteral("a1"));
    auto &b1 = device(kBob, QStringLiteral("b1"));
    // Without a one-time prekey the old header would open again and could
    // replace the session.
    directory->serveBundle(kBob, QStringLiteral("b1"), bundleWithoutOneTimePrekey(b1, bobIdentity));

    const SealedContentKey first = seal(a1, CryptoUtils::generateContentKey(), {kBob});
    const SealedContentKey second = seal(a1, CryptoUtils::generateContentKey(), {kBob});
    ASSERT_TRUE(open(b1, first, kAlice).has_value());
    // Committed after the first message, so the stored session is already past the copy that is
    // tried next.
    ASSERT_TRUE(open(b1, second, kAlice).has_value());

    test::LogCapture log;
    EXPECT_EQ(failureOf(b1.cipher().openContentKey(asMap(first), QStringLiteral("m"), kAlice, {})),
              QStringLiteral("Message number went backwards."));
    const QByteArray replyKey = CryptoUtils::generateContentKey();
    // The reply has to open on a1 in the session it started. If the copy had put a new session in
    // place on b1, a1 could not read this.
    EXPECT_EQ(open(a1, seal(b1, replyKey, {kAlice}), kBob), replyKey) << "b1 still answers in the same session";

    // Confirmed sessions: copies without a header are not healed either.
    const QByteArray key = CryptoUtils::generateContentKey();
    const SealedContentKey plain = seal(a1, key, {kBob});
    // a1 has opened an answer by now, so this message has no header and can be opened from the
    // stored session alone.
    ASSERT_FALSE(carriesHeader(plain, b1.address()));
    EXPECT_EQ(open(b1, plain, kAlice), key);
    EXPECT_EQ(failureOf(b1.cipher().openContentKey(asMap(plain), QStringLiteral("m"), kAlice, {})),
              QStringLiteral("Message number went backwards."));
    // Neither copy may look like a broken session: dropping or setting up a session over a mere
    // repeat would disturb a working one. The log shows that neither happened.
    EXPECT_EQ(log.count(QStringLiteral("cannot decrypt any more")), 0);
    EXPECT_EQ(log.count(QStringLiteral("establishing a session")), 0);
    const QByteArray later = CryptoUtils::generateContentKey();
    EXPECT_EQ(open(b1, seal(a1, later, {kBob}), kAlice), later);
}

TEST_F(SessionCipherTest, APeerThatStartsOverReplacesTheOldSession) {
    auto &a1 = device(kAlice, QStringLiteral("a1"));
    auto &b1 = device(kBob, QStringLiteral("b1"));
    // The three messages go back and forth so that the session is confirmed on both sides and its
    // header is gone before a1 forgets it.
    ASSERT_TRUE(open(b1, seal(a1, CryptoUtils::generateContentKey(), {kBob}), kAlice));
    ASSERT_TRUE(open(a1, seal(b1, CryptoUtils::generateContentKey(), {kAlice}), kBob));
    ASSERT_TRUE(open(b1, seal(a1, CryptoUtils::generateContentKey(), {kBob}), kAlice));

    // Only a1 forgets. b1 still holds the old session, so the next message finds a state there
    // that does not match it.
    test::waitFor(a1.cipher().forgetSessionsWith(kBob));
    const QByteArray key = CryptoUtils::generateContentKey();
    const SealedContentKey restart = seal(a1, key, {kBob});
    ASSERT_TRUE(carriesHeader(restart, b1.address()));
    test::LogCapture log;
    EXPECT_EQ(open(b1, restart, kAlice), key);
    // b1 tries its old session first; the reason in brackets is the error from that attempt. It
    // then uses the header to set up the replacement.
    EXPECT_EQ(log.count(QStringLiteral("[Velorin session] establishing a session with 420700.a1 (CryptoException: ")), 1);

    // The answer shows that both sides now use the new session, not just that the first message
    // could be read.
    const QByteArray replyKey = CryptoUtils::generateContentKey();
    EXPECT_EQ(open(a1, seal(b1, replyKey, {kAlice}), kBob), replyKey);
}

TEST_F(SessionCipherTest, ASessionThatLostItsWayIsDroppedOncePerInterval) {
    auto &a1 = device(kAlice, QStringLiteral("a1"));
    auto &b1 = device(kBob, QStringLiteral("b1"));
    ASSERT_TRUE(open(b1, seal(a1, CryptoUtils::generateContentKey(), {kBob}), kAlice));
    ASSERT_TRUE(open(a1, seal(b1, CryptoUtils::generateContentKey(), {kAlice}), kBob));

    // Bob's state no longer matches Alice's.
    const SessionAddress aliceAddress{kAlice, QStringLiteral("a1")};
    // Puts a ratchet state with a random peer key and a fixed secret in place of the real one, so
    // what Alice seals can no longer be opened.
    test::waitFor(b1.store().install(
        aliceAddress, DoubleRatchet::initiator(CryptoUtils::generateKeyPair().publicKey, QByteArray(32, 7)),
        std::nullopt));

    test::LogCapture log;
    // Alice's side is confirmed and sends no header, so Bob cannot recover from the message itself
    // and the opening has to fail.
    const auto attempt = [&] {
        const SealedContentKey sealed = seal(a1, CryptoUtils::generateContentKey(), {kBob});
        EXPECT_FALSE(carriesHeader(sealed, b1.address()));
        EXPECT_TRUE(failureOf(b1.cipher().openContentKey(asMap(sealed), QStringLiteral("m"), kAlice, {})).has_value());
    };
    attempt();
    EXPECT_EQ(log.count(QStringLiteral("[Velorin session] session with 420700.a1 cannot decrypt any more (CryptoException: ")), 1);
    EXPECT_EQ(log.count(QStringLiteral(") -- dropping it so the next message we send starts a new one.")), 1);
    // The drop takes effect although the opening failed and returned no update to commit.
    EXPECT_TRUE(test::waitFor(b1.store().knownDevicesOf(kAlice)).isEmpty());

    // 999 of the 1000 milliseconds have passed: the failure is logged as pending and no further
    // drop is reported.
    clock->advance(999);
    attempt();
    EXPECT_EQ(log.count(QStringLiteral("cannot decrypt any more")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[Velorin session] 420700.a1 still failing, reset already pending")), 1);

    // Now exactly 1000 milliseconds have passed since the first drop, which is enough for a second
    // one.
    clock->advance(1);
    attempt();
    EXPECT_EQ(log.count(QStringLiteral("cannot decrypt any more")), 2);

    // Bob's next message starts a new session, which Alice accepts.
    const QByteArray key = CryptoUtils::generateContentKey();
    // Bob has no session left, so sealing starts one from Alice's published prekeys and sends the
    // header along.
    const SealedContentKey fresh = seal(b1, key, {kAlice});
    EXPECT_TRUE(carriesHeader(fresh, QStringLiteral("420700.a1")));
    EXPECT_EQ(open(a1, fresh, kBob), key);
    const QByteArray answer = CryptoUtils::generateContentKey();
    EXPECT_EQ(open(b1, seal(a1, answer, {kBob}), kAlice), answer);
}

TEST_F(SessionCipherTest, SessionsAreBoundToTheAccountsIdentityKey) {
    auto &a1 = device(kAlice, QStringLiteral("a1"));
    auto &b1 = device(kBob, QStringLiteral("b1"));
    const QString unknownKey = CryptoUtils::generateKeyPair().publicKey;

    {
        SCOPED_TRACE("a bundle under another key than the known one");
        // Makes a key other than Bob's real one the known key, so the bundle from the directory
        // contradicts it.
        test::waitFor(a1.publicKeys().cacheKey(kBob, unknownKey));
        test::LogCapture log;
        // The result is wholly empty because a1 is Alice's only device so far and no copy for
        // another device of hers is due.
        EXPECT_TRUE(seal(a1, CryptoUtils::generateContentKey(), {kBob}).isEmpty());
        EXPECT_EQ(log.count(QStringLiteral("[Velorin session] identity key presented for 420600 differs from the known one")), 1);
        EXPECT_EQ(a1.identityKeys().changedKeys, QStringList{kBob});
        EXPECT_TRUE(test::waitFor(a1.store().knownDevicesOf(kBob)).isEmpty());
        // The known key stays in place; the key from the bundle is reported as changed and does
        // not overwrite it.
        EXPECT_EQ(test::waitFor(a1.publicKeys().resolvePublicKey(kBob)), unknownKey);
    }
    {
        SCOPED_TRACE("a key that cannot be read is not replaced");
        auto &fresh = device(kAlice, QStringLiteral("a2"));
        // A failed read must not be taken for an account without a known key, or the key from the
        // bundle would be stored as the first one.
        fresh.secureStorage().failReads = true;
        // Only Bob's addresses are looked at, because Alice's other device may still be among the
        // receivers.
        EXPECT_TRUE(addressesOf(seal(fresh, CryptoUtils::generateContentKey(), {kBob})).filter(kBob).isEmpty());
        EXPECT_FALSE(fresh.secureStorage().entries.contains(QStringLiteral("pubkey_420600")));
        EXPECT_TRUE(fresh.identityKeys().changedKeys.isEmpty());
        fresh.secureStorage().failReads = false;
    }
    {
        SCOPED_TRACE("the first key is remembered");
        auto &a3 = device(kAlice, QStringLiteral("a3"));
        EXPECT_TRUE(addressesOf(seal(a3, CryptoUtils::generateContentKey(), {kBob})).contains(b1.address()));
        // No key was known on a3 before, so the one from the bundle is accepted and kept for later
        // comparisons.
        EXPECT_EQ(test::waitFor(a3.publicKeys().resolvePublicKey(kBob)), bobIdentity.publicKey);
    }
    {
        SCOPED_TRACE("another device of the own account must share its identity");
        auto &a4 = device(kAlice, QStringLiteral("a4"));
        auto &impostor = device(QStringLiteral("420999"), QStringLiteral("x"));
        // The bundle is consistent in itself, with a signature that matches its identity key. What
        // rules it out is that this key is not the one Alice's devices share.
        directory->serveBundle(kAlice, QStringLiteral("a5"), bundleWithoutOneTimePrekey(impostor, otherIdentity));
        test::LogCapture log;
        EXPECT_FALSE(addressesOf(seal(a4, CryptoUtils::generateContentKey(), {kBob})).contains(QStringLiteral("420700.a5")));
        EXPECT_EQ(log.count(QStringLiteral("identity key presented for own account 420700 is not ours")), 1);
        // A mismatch within the own account is logged but not reported as a changed key of a
        // contact.
        EXPECT_TRUE(a4.identityKeys().changedKeys.isEmpty());
    }
    {
        SCOPED_TRACE("an initial header under another key than the known one");
        auto &a6 = device(kAlice, QStringLiteral("a6"));
        auto &b2 = device(kBob, QStringLiteral("b2"));
        // The same conflict from the receiving side: b2 knows another key for Alice than the one
        // in the header that is about to arrive.
        test::waitFor(b2.publicKeys().cacheKey(kAlice, unknownKey));
        const SealedContentKey sealed = seal(a6, CryptoUtils::generateContentKey(), {kBob});
        const qint64 oneTimeId = *SessionEnvelope::decode(*sealed.envelopeFor(b2.address())).x->opk;
        EXPECT_EQ(failureOf(b2.cipher().openContentKey(asMap(sealed), QStringLiteral("m"), kAlice, {})),
                  QStringLiteral("The identity key presented for 420700 differs from the one known for that account."));
        // The rejected header leaves no session behind, while the conflict is still reported as a
        // key change for Alice.
        EXPECT_TRUE(test::waitFor(b2.store().knownDevicesOf(kAlice)).isEmpty());
        EXPECT_TRUE(test::waitFor(b2.store().ownOneTimePrekey(oneTimeId)).has_value()) << "no prekey used up";
        EXPECT_EQ(b2.identityKeys().changedKeys, QStringList{kAlice});
    }
}

TEST_F(SessionCipherTest, TwoSetsOfServicesOnOneDatabaseKeepOneSession) {
    auto &a1 = device(kAlice, QStringLiteral("a1"));
    auto &b1 = device(kBob, QStringLiteral("b1"));
    // The push processing's own set: another database object on b1's file,
    // another store with its own chains, no directory.
    test::SessionDevice::Options options{tempPath(QStringLiteral("420600_b1.sqlite")),
                                         tempPath(QStringLiteral("420600_b1_push.json")),
                                         kBob,
                                         QStringLiteral("b1"),
                                         bobIdentity,
                                         nullptr,
                                         timing};
    test::SessionDevice push(std::move(options));

    const QByteArray first = CryptoUtils::generateContentKey();
    ASSERT_EQ(open(b1, seal(a1, first, {kBob}), kAlice), first);
    // Both open what arrives, in turn and at once; neither undoes the other.
    const QByteArray second = CryptoUtils::generateContentKey();
    const QByteArray third = CryptoUtils::generateContentKey();
    const SealedContentKey sealedSecond = seal(a1, second, {kBob});
    const SealedContentKey sealedThird = seal(a1, third, {kBob});
    // push opens this from the state b1 has committed, so it must read the session from the shared
    // database and not rely on anything held in memory.
    EXPECT_EQ(openSingle(push, QStringLiteral("m2"), *sealedSecond.envelopeFor(b1.address()), kAlice), second);
    // Both openings are created before either is waited for, so each may start from the same
    // stored state.
    auto mainOpening = b1.cipher().openContentKey(asMap(sealedThird), QStringLiteral("m3"), kAlice, {});
    auto pushOpening =
        push.cipher().openSingleContentKey(QStringLiteral("m3"), *sealedThird.envelopeFor(b1.address()), kAlice, {});
    auto byMain = commitAfter(&b1, std::move(mainOpening));
    auto byPush = commitAfter(&push, std::move(pushOpening));
    std::optional<QByteArray> opened;
    // Which set wins is left open. The loser may find the message already opened, or the session
    // changed before its commit; both count as lost.
    int lost = 0;
    for (auto *task : {&byMain, &byPush}) {
        try {
            opened = test::waitFor(std::move(*task));
        } catch (const DuplicateMessageException &) {
            ++lost;
        } catch (const SessionChangedException &) {
            ++lost;
        }
    }
    EXPECT_EQ(opened, third);
    // Losing none is allowed too, when the openings happen to follow each other without a
    // conflict. At least one must succeed, or no key would have been kept.
    EXPECT_LE(lost, 1);

    // The session both sets share still works both ways.
    const QByteArray reply = CryptoUtils::generateContentKey();
    EXPECT_EQ(open(a1, seal(b1, reply, {kAlice}), kBob), reply);
    const QByteArray next = CryptoUtils::generateContentKey();
    // push goes on from the state b1 left after its reply, although push did not take part in that
    // exchange.
    EXPECT_EQ(openSingle(push, QStringLiteral("m4"), *seal(a1, next, {kBob}).envelopeFor(b1.address()), kAlice), next);
    // The offline set cannot start sessions.
    EXPECT_TRUE(seal(push, CryptoUtils::generateContentKey(), {QStringLiteral("420999")}).isEmpty());
}

TEST_F(SessionCipherTest, ForgetEverythingDropsSessionsAndOwnPrekeys) {
    auto &a1 = device(kAlice, QStringLiteral("a1"));
    device(kBob, QStringLiteral("b1"));
    // Sealing alone already stores a session with Bob's device; nothing has to be opened first.
    seal(a1, CryptoUtils::generateContentKey(), {kBob});
    ASSERT_FALSE(test::waitFor(a1.store().knownDevicesOf(kBob)).isEmpty());
    test::waitFor(a1.cipher().forgetEverything());
    EXPECT_TRUE(test::waitFor(a1.store().knownDevicesOf(kBob)).isEmpty());
    // The own prekeys go as well, so messages that still refer to them can no longer set up a
    // session here.
    EXPECT_FALSE(test::waitFor(a1.store().ownSignedPrekey(1)).has_value());
    EXPECT_FALSE(test::waitFor(a1.store().ownOneTimePrekey(1)).has_value());
}

TEST_F(SessionCipherTest, AProfileKeyIsRememberedFirstAndADifferentOneIsAKeyChangeThatKeepsTheKnownKey) {
    // Not published, because the checks compare profile keys and need no prekeys or sessions.
    auto &a1 = device(kAlice, QStringLiteral("a1"), false);
    const QString first = CryptoUtils::generateKeyPair().publicKey;
    const QString other = CryptoUtils::generateKeyPair().publicKey;
    using Check = SessionCipher::IdentityCheck;

    EXPECT_EQ(test::waitFor(a1.cipher().checkProfileKey(kBob, first)), Check::firstKey);
    EXPECT_EQ(test::waitFor(a1.publicKeys().resolvePublicKey(kBob)), first);
    // The same key again is no change and is not reported as one.
    EXPECT_EQ(test::waitFor(a1.cipher().checkProfileKey(kBob, first)), Check::sameKey);
    EXPECT_TRUE(a1.identityKeys().changedKeys.isEmpty());

    test::LogCapture log;
    EXPECT_EQ(test::waitFor(a1.cipher().checkProfileKey(kBob, other)), Check::changedKey);
    // Just as with a bundle, the first key stays the known one and the new one is reported, not
    // stored.
    EXPECT_EQ(test::waitFor(a1.publicKeys().resolvePublicKey(kBob)), first);
    EXPECT_EQ(a1.identityKeys().changedKeys, QStringList{kBob});
    EXPECT_TRUE(log.contains(QStringLiteral("treated as a key change")));

    // The own account's key is the linked one, never the server's word.
    EXPECT_EQ(test::waitFor(a1.cipher().checkProfileKey(kAlice, other)), Check::sameKey);
    // Nothing was remembered for the own number, so the foreign key did not slip in among the
    // known keys either.
    EXPECT_EQ(test::waitFor(a1.publicKeys().resolvePublicKey(kAlice)), std::nullopt);
}

} // namespace
} // namespace velorin
