/*
 * Plays both ends of an X3DH key agreement in memory and checks that they arrive at one secret.
 * Devices holds fresh keys and hands out bundles with or without the one-time prekey; initiate
 * takes a bundle, its session yields a header, and respond turns that header and the responder's
 * private keys into the other ratchet. The secret is compared with one worked out separately
 * through HKDF, and messages pass between the ratchets. Other tests cover refused bundles and the
 * JSON forms of the records.
 */
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/x3dh.h"
#include "models/format_exception.h"
#include "crypto_test_bytes.h"
#include "support/ui_language.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// Bob's device with its published prekeys; Alice's identity.
struct Devices {
    EcKeyPair aliceIdentity = CryptoUtils::generateKeyPair();
    EcKeyPair bobIdentity = CryptoUtils::generateKeyPair();
    // Signed with bobIdentity, which has to stay declared above this member because members are
    // initialised in declaration order.
    SignedPrekey bobSigned = X3dh::generateSignedPrekey(bobIdentity.privateKey, 7);
    OneTimePrekey bobOneTime{42, CryptoUtils::generateKeyPair()};

    // The two flags are separate so that a test can build a bundle with the id but no key, or the
    // reverse.
    PrekeyBundle bundle(bool withOneTimeId, bool withOneTimeKey) const {
        PrekeyBundle b{bobIdentity.publicKey, bobSigned.keyId, bobSigned.keyPair.publicKey, bobSigned.signature,
                       std::nullopt, std::nullopt};
        if (withOneTimeId) b.oneTimePrekeyId = bobOneTime.keyId;
        if (withOneTimeKey) b.oneTimePrekey = bobOneTime.keyPair.publicKey;
        return b;
    }
};

// The responder's root key is the X3DH secret itself, built here by hand:
// HKDF over 32 bytes of 0xFF and the three or four agreements, no salt.
QByteArray expectedSecret(const Devices &d, const InitialMessageHeader &header, bool withOneTime) {
    // Both sides must join the agreements in one order, since HKDF gives another result for other
    // input: signed prekey with ik, identity with ek, signed prekey with ek, then one-time prekey
    // with ek.
    QByteArray material(32, '\xFF');
    material += CryptoUtils::rawSharedSecret(d.bobSigned.keyPair.privateKey, header.ik);
    material += CryptoUtils::rawSharedSecret(d.bobIdentity.privateKey, header.ek);
    material += CryptoUtils::rawSharedSecret(d.bobSigned.keyPair.privateKey, header.ek);
    if (withOneTime) material += CryptoUtils::rawSharedSecret(d.bobOneTime.keyPair.privateKey, header.ek);
    // Each agreement adds 32 bytes: 32 + 3 * 32 = 128, and a fourth makes 160.
    EXPECT_EQ(material.size(), withOneTime ? 160 : 128);
    return CryptoUtils::hkdfSha256(QByteArrayLiteral("Velorin-X3DH-v1"), material);
}

// Read this before the first decrypt when the X3DH secret is wanted, because a Double Ratchet
// moves its root key on when it receives a new ratchet key.
QByteArray rootKeyOf(const DoubleRatchet &ratchet) {
    return QByteArray::fromBase64(QByteArray::fromStdString(ratchet.toJson()["rootKey"].get<std::string>()));
}

TEST(X3dh, BothSidesReachTheSameSecretWithAndWithoutAOneTimePrekey) {
    const Devices d;
    for (const bool withOneTime : {false, true}) {
        InitiatedSession session = X3dh::initiate(d.bundle(withOneTime, withOneTime), d.aliceIdentity.privateKey);
        const InitialMessageHeader header = session.headerFor(d.aliceIdentity.publicKey);
        EXPECT_EQ(header.ik, d.aliceIdentity.publicKey);
        EXPECT_EQ(header.ek, session.ephemeralPublicKey);
        EXPECT_EQ(header.spk, 7);
        // The header names the one-time prekey by its id, 42, so that the responder can tell which
        // private key belongs to it.
        EXPECT_EQ(header.opk, withOneTime ? std::optional<qint64>(42) : std::nullopt);
        EXPECT_EQ(header.toJson().contains("opk"), withOneTime);

        const std::optional<EcKeyPair> oneTime =
            withOneTime ? std::optional<EcKeyPair>(d.bobOneTime.keyPair) : std::nullopt;
        DoubleRatchet bob = X3dh::respond(header, d.bobIdentity.privateKey, oneTime, d.bobSigned.keyPair);
        EXPECT_EQ(rootKeyOf(bob), expectedSecret(d, header, withOneTime));
        // Alice's message goes first: in the Double Ratchet the responder learns the peer's
        // ratchet key from it and can then encrypt the answer.
        EXPECT_EQ(bob.decrypt(session.ratchet.encrypt(QStringLiteral("key"))), QStringLiteral("key"));
        EXPECT_EQ(session.ratchet.decrypt(bob.encrypt(QStringLiteral("answer"))), QStringLiteral("answer"));
    }
}

TEST(X3dh, LeavingOutTheOneTimePrekeyOnOneSideGivesAnotherSecret) {
    const Devices d;
    InitiatedSession session = X3dh::initiate(d.bundle(true, true), d.aliceIdentity.privateKey);
    const InitialMessageHeader header = session.headerFor(d.aliceIdentity.publicKey);
    // The header names prekey 42 but none is passed, and respond still returns a ratchet. It joins
    // three agreements where the initiator joined four, so the mismatch surfaces only when decrypt
    // throws.
    DoubleRatchet bob = X3dh::respond(header, d.bobIdentity.privateKey, std::nullopt, d.bobSigned.keyPair);
    EXPECT_NE(rootKeyOf(bob), expectedSecret(d, header, true));
    EXPECT_THROW(bob.decrypt(session.ratchet.encrypt(QStringLiteral("key"))), CryptoException);
}

// A bundle with only half a one-time prekey is used as if it had none, so
// that the peer can open the first message.
TEST(X3dh, AHalfOneTimePrekeyCountsAsNone) {
    const Devices d;
    // An id without a key gives the initiator nothing to agree with, and a key without an id could
    // not be named to the responder.
    for (const auto &[withId, withKey] : {std::pair{true, false}, std::pair{false, true}}) {
        InitiatedSession session = X3dh::initiate(d.bundle(withId, withKey), d.aliceIdentity.privateKey);
        EXPECT_EQ(session.oneTimePrekeyId, std::nullopt);
        const InitialMessageHeader header = session.headerFor(d.aliceIdentity.publicKey);
        EXPECT_FALSE(header.toJson().contains("opk"));
        DoubleRatchet bob = X3dh::respond(header, d.bobIdentity.privateKey, std::nullopt, d.bobSigned.keyPair);
        EXPECT_EQ(bob.decrypt(session.ratchet.encrypt(QStringLiteral("key"))), QStringLiteral("key"));
    }
}

TEST(X3dh, EachInitiationHasItsOwnEphemeralKey) {
    const Devices d;
    const auto first = X3dh::initiate(d.bundle(false, false), d.aliceIdentity.privateKey);
    const auto second = X3dh::initiate(d.bundle(false, false), d.aliceIdentity.privateKey);
    EXPECT_NE(first.ephemeralPublicKey, second.ephemeralPublicKey);
    // Base64 writes 65 bytes, the size of an uncompressed point with 32-byte coordinates, as 22
    // groups of four characters, which is 88.
    EXPECT_EQ(first.ephemeralPublicKey.size(), 88);
}

TEST(X3dh, ABundleNotSignedByItsIdentityIsRefused) {
    if (!test::runsInUiLanguage(QLocale::Czech)) return;
    const Devices d;
    const QString message = QStringLiteral("The prekey bundle is not signed by that account's identity key.");

    PrekeyBundle foreign = d.bundle(false, false);
    foreign.identityKey = d.aliceIdentity.publicKey;
    PrekeyBundle overPoint = d.bundle(false, false);
    // The right key signs the wrong content: the decoded bytes of the prekey instead of what
    // generateSignedPrekey signs.
    overPoint.signedPrekeySignature = CryptoUtils::signChallenge(
        QString::fromLatin1(QByteArray::fromBase64(d.bobSigned.keyPair.publicKey.toLatin1())), d.bobIdentity.privateKey);
    PrekeyBundle short63 = d.bundle(false, false);
    short63.signedPrekeySignature =
        QString::fromLatin1(QByteArray::fromBase64(d.bobSigned.signature.toLatin1()).left(63).toBase64());
    PrekeyBundle long65 = d.bundle(false, false);
    // An appended zero byte must not be ignored, any more than the cut in short63.
    long65.signedPrekeySignature =
        QString::fromLatin1((QByteArray::fromBase64(d.bobSigned.signature.toLatin1()) + '\0').toBase64());

    // The untouched bundle verifies, so each refusal below comes from the one field that was
    // changed.
    EXPECT_TRUE(d.bundle(false, false).hasValidSignature());
    for (const PrekeyBundle &bundle : {foreign, overPoint, short63, long65}) {
        EXPECT_FALSE(bundle.hasValidSignature());
        try {
            X3dh::initiate(bundle, d.aliceIdentity.privateKey);
            ADD_FAILURE() << "accepted";
        } catch (const CryptoException &error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

TEST(X3dh, AKeyOffTheCurveFailsAsTheAgreementDoes) {
    const Devices d;
    InitialMessageHeader header = X3dh::initiate(d.bundle(false, false), d.aliceIdentity.privateKey)
                                      .headerFor(d.aliceIdentity.publicKey);
    // This decodes to a single zero byte, too short for a point. The other header fields stay
    // valid, so the error must stem from the agreements that use ek.
    header.ek = QStringLiteral("AA==");
    try {
        X3dh::respond(header, d.bobIdentity.privateKey, std::nullopt, d.bobSigned.keyPair);
        ADD_FAILURE() << "accepted";
    } catch (const CryptoException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The other side has an invalid public key."));
    }
}

TEST(PrekeyRecords, JsonForms) {
    const Devices d;
    // The exact dump fixes the key order and shows that the private key stays out of the published
    // form.
    EXPECT_EQ(d.bobSigned.toPublicJson().dump(),
              "{\"keyId\":7,\"publicKey\":\"" + d.bobSigned.keyPair.publicKey.toStdString() + "\",\"signature\":\"" +
                  d.bobSigned.signature.toStdString() + "\"}");

    const InitialMessageHeader withOpk{QStringLiteral("IK"), QStringLiteral("EK"), 3, 9};
    EXPECT_EQ(withOpk.toJson().dump(), R"({"ik":"IK","ek":"EK","spk":3,"opk":9})");
    const InitialMessageHeader withoutOpk{QStringLiteral("IK"), QStringLiteral("EK"), 3, std::nullopt};
    EXPECT_EQ(withoutOpk.toJson().dump(), R"({"ik":"IK","ek":"EK","spk":3})");
    // Fractions are cut off, not rounded: 3.9 becomes 3. A null opk reads like an absent one.
    EXPECT_EQ(InitialMessageHeader::fromJson(Json::parse(R"({"ik":"IK","ek":"EK","spk":3.9,"opk":null})")),
              withoutOpk);
    EXPECT_EQ(InitialMessageHeader::fromJson(withOpk.toJson()), withOpk);
    EXPECT_THROW(InitialMessageHeader::fromJson(Json::parse(R"({"ik":"IK","ek":"EK","spk":"3"})")), FormatException);
    EXPECT_THROW(InitialMessageHeader::fromJson(Json::parse(R"({"ik":"IK","spk":3})")), FormatException);
    EXPECT_THROW(InitialMessageHeader::fromJson(Json::parse(R"({"ik":"IK","ek":"EK","spk":3,"opk":"9"})")),
                 FormatException);
}

TEST(PrekeyRecords, BundleReading) {
    // Reading checks types but not the signature: "G" passes here, and hasValidSignature is a
    // separate step.
    const auto bundle = PrekeyBundle::fromJson(Json::parse(
        R"({"identityKey":"I","signedPrekeyId":7.0,"signedPrekey":"S","signedPrekeySignature":"G","oneTimePrekeyId":null})"));
    EXPECT_EQ(bundle.identityKey, QStringLiteral("I"));
    EXPECT_EQ(bundle.signedPrekeyId, 7);
    EXPECT_EQ(bundle.signedPrekey, QStringLiteral("S"));
    EXPECT_EQ(bundle.signedPrekeySignature, QStringLiteral("G"));
    EXPECT_EQ(bundle.oneTimePrekeyId, std::nullopt);
    EXPECT_EQ(bundle.oneTimePrekey, std::nullopt);

    const auto full = PrekeyBundle::fromJson(Json::parse(
        R"({"identityKey":"I","signedPrekeyId":1,"signedPrekey":"S","signedPrekeySignature":"G","oneTimePrekeyId":5.5,"oneTimePrekey":"O"})"));
    EXPECT_EQ(full.oneTimePrekeyId, 5);
    EXPECT_EQ(full.oneTimePrekey, QStringLiteral("O"));

    // An optional field may be left out, but one of the wrong type, such as the number 3 for
    // oneTimePrekey, is refused like a missing required field.
    const char *const broken[] = {
        R"({"signedPrekeyId":1,"signedPrekey":"S","signedPrekeySignature":"G"})",
        R"({"identityKey":"I","signedPrekeyId":"1","signedPrekey":"S","signedPrekeySignature":"G"})",
        R"({"identityKey":"I","signedPrekeyId":1,"signedPrekey":5,"signedPrekeySignature":"G"})",
        R"({"identityKey":"I","signedPrekeyId":1,"signedPrekey":"S","signedPrekeySignature":"G","oneTimePrekey":3})",
        R"([1])",
    };
    for (const char *text : broken) EXPECT_THROW(PrekeyBundle::fromJson(Json::parse(text)), FormatException) << text;
}

} // namespace
} // namespace velorin
