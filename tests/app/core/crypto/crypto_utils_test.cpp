/*
 * Checks CryptoUtils against published test vectors, against its own round trips and against input
 * it has to refuse. Vectors stand as hex, become bytes, and reach the key functions as base64
 * text; the helpers ahead of the tests rewrite a good public key or signature into another
 * spelling or a broken one. Where the wording of a failure matters, the call goes through a
 * wrapper that turns a thrown CryptoException into its message. Keys that no vector fixes are
 * generated anew on each run, so those tests compare results with one another instead of with
 * constants. Some tests call from several threads or from a forked process, because the primitives
 * keep state between calls.
 */
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/utils/failure_description.h"
#include "core/utils/file_system_exception.h"
#include "support/wait_for.h"
#include "crypto_test_bytes.h"
#include "support/ui_language.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <thread>
#include <vector>

namespace velorin {
namespace {

using test::base64Of;
using test::fromHex;

// The order n of P-256.
const char *const kOrderHex = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

// The point of P-256 with x = 5, and that x written as x + p, which a
// reader that reduces coordinates modulo p would take for the same point.
const char *const kFiveHex = "0000000000000000000000000000000000000000000000000000000000000005";
// p ends in 96 one bits, so adding 5 leaves a 4 at the end and carries 1 into the next word. The
// sum still fits in 32 bytes, so its length gives nothing away.
const char *const kFivePlusPHex = "ffffffff00000001000000000000000000000001000000000000000000000004";
const char *const kYOfFiveHex = "459243b9aa581806fe913bce99817ade11ca503c64d9a3c533415c083248fbcc";

// Builds the uncompressed form: 04, then x, then y, 1 + 32 + 32 = 65 bytes or 88 base64
// characters. It does not check that the point is on the curve, which lets the refusal tests use
// it too.
QString publicKeyText(const char *xHex, const char *yHex) {
    return base64Of(QByteArray(1, '\x04') + fromHex(xHex) + fromHex(yHex));
}

// Qt's default decoding skips characters that are not base64, so use this on text known to be
// good. It cannot show whether a text is valid.
QByteArray decoded(const QString &text) {
    return QByteArray::fromBase64(text.toLatin1());
}

// 32-byte big-endian n - value.
QByteArray orderMinus(const QByteArray &value) {
    // Schoolbook subtraction from the last byte to the first. The value must have 32 bytes and be
    // no greater than n, since a borrow left over after the first byte is dropped.
    const QByteArray n = fromHex(kOrderHex);
    QByteArray out(32, '\0');
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        // The casts matter where char is signed: a byte such as f7 would otherwise enter the sum
        // as a negative number.
        int digit = static_cast<uint8_t>(n[i]) - static_cast<uint8_t>(value[i]) - borrow;
        borrow = digit < 0 ? 1 : 0;
        // A negative digit takes 256 from the next byte. For the s of "sample" the last bytes give
        // 0x51 - 0xa8 = -87, stored as 169 = 0xa9 with a borrow of 1.
        out[i] = static_cast<char>(digit + 256 * borrow);
    }
    return out;
}

// Needs the 65-byte form, where byte 64 is the last of y and so holds its parity. The result keeps
// x and puts 02 for an even y or 03 for an odd one in front, 33 bytes in all.
QString compressed(const QString &publicKey) {
    const QByteArray point = decoded(publicKey);
    const bool yOdd = static_cast<uint8_t>(point[64]) & 1;
    return base64Of(QByteArray(1, yOdd ? '\x03' : '\x02') + point.mid(1, 32));
}

// Keeps both coordinates and states the parity of y in the first byte as well, 06 for even and 07
// for odd. A reader can therefore check one against the other.
QString hybrid(const QString &publicKey) {
    QByteArray point = decoded(publicKey);
    point[0] = (static_cast<uint8_t>(point[64]) & 1) ? '\x07' : '\x06';
    return base64Of(point);
}

// Changes y by one and leaves the length, the first byte and x alone, so that the curve equation
// is what fails. For a given x only y and p - y fit, and a neighbour of y is practically never p -
// y.
QString offCurve(const QString &publicKey) {
    QByteArray point = decoded(publicKey);
    point[64] = static_cast<char>(point[64] ^ 1);
    return base64Of(point);
}

// Runs the operation and gives the message of the CryptoException it throws. Other exception types
// pass through and fail the calling test.
QString cryptoMessageOf(const std::function<void()> &operation) {
    try {
        operation();
    } catch (const CryptoException &error) {
        return error.message();
    }
    // Must not begin like an expected message, or a call that wrongly succeeds would pass. One
    // test also looks for the leading "<no" to count failures that did not happen.
    return QStringLiteral("<no CryptoException>");
}

// RFC 6979 derives the per-signature number from the key and the message instead of drawing it at
// random, which is what makes a signature comparable with a constant.
TEST(CryptoUtilsVectors, Rfc6979DeterministicSignaturesOnP256) {
    const QString privateKey = base64Of(fromHex("c9a293c34be6be57c3a75dc1d94913f4a5d50efee38e74ddc832cdeb8799b990"));
    const QString publicKey = publicKeyText("60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6",
                                            "79001ed20efac8e0c95ffdf48a22907e09630c40cb48219a3438f52b8890441b");
    const struct {
        const char *message;
        const char *r;
        const char *s;
    } cases[] = {
        {"sample", "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
         "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
        {"test", "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
         "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
    };
    for (const auto &c : cases) {
        // A signature is r followed by s, 32 bytes each with leading zeros kept, and not the DER
        // form that OpenSSL gives by default. The s of "test" begins with 01, so its top byte is
        // small.
        const QString expected = base64Of(fromHex(c.r) + fromHex(c.s));
        const QString signature = CryptoUtils::signChallenge(QString::fromLatin1(c.message), privateKey);
        EXPECT_EQ(signature, expected) << c.message;
        // 64 bytes make 22 groups of up to three bytes, hence 22 * 4 = 88 characters.
        EXPECT_EQ(signature.size(), 88);
        EXPECT_TRUE(CryptoUtils::verifySignature(QString::fromLatin1(c.message), publicKey, signature));
        // Both halves of s verify.
        const QString highS = base64Of(fromHex(c.r) + orderMinus(fromHex(c.s)));
        // Negating s negates the computed point and keeps its x, so (r, n - s) satisfies the same
        // equation. The s of "sample" is above n / 2 and that of "test" below, so the replacement
        // is once the lower and once the higher value.
        EXPECT_TRUE(CryptoUtils::verifySignature(QString::fromLatin1(c.message), publicKey, highS)) << c.message;
    }
}

TEST(CryptoUtilsVectors, NistCdhP256CountZero) {
    const QString ownPrivate = base64Of(fromHex("7d7dc5f71eb29ddaf80d6214632eeae03d9058af1fb6d22ed80badb62bc1a534"));
    const QString peerPublic = publicKeyText("700c48f77f56584c5cc632ca65640db91b6bacce3a4df6b42ce7cc838833d287",
                                             "db731c1c5c14c995e06fbf89b769f84e686c01772beab2bdf3653188958402b7");
    // The agreed secret is the x coordinate of the private scalar times the peer's point, before
    // any key derivation.
    const QByteArray expected = fromHex("46fc62106420ff012e54a434fbdd2d25ccc5852060561e68040dd7778997bd7b");
    EXPECT_EQ(CryptoUtils::rawSharedSecret(ownPrivate, peerPublic), expected);
    // With y left out, the reader has to find it from x and the parity byte. This y ends in ac and
    // is even, so the first byte is 02 here and 06 in the hybrid form.
    EXPECT_EQ(CryptoUtils::rawSharedSecret(ownPrivate, compressed(peerPublic)), expected);
    EXPECT_EQ(CryptoUtils::rawSharedSecret(ownPrivate, hybrid(peerPublic)), expected);
    // Ties the derived key to the raw secret: HKDF with this exact label and no salt. A changed
    // label gives another key, and two sides with different labels could no longer read each
    // other.
    EXPECT_EQ(CryptoUtils::deriveSharedKey(ownPrivate, peerPublic),
              CryptoUtils::hkdfSha256(QByteArrayLiteral("Velorin-E2E-AES-GCM-v1"), expected));
}

TEST(CryptoUtilsVectors, Rfc5869HkdfCasesOneAndThree) {
    const QByteArray ikm(22, '\x0b');
    // The arguments are info, input key, length and salt, which is not the order in which the RFC
    // lists them. 42 bytes need two SHA-256 blocks, 32 + 10, so the chaining from block to block
    // is covered too.
    EXPECT_EQ(CryptoUtils::hkdfSha256(fromHex("f0f1f2f3f4f5f6f7f8f9"), ikm, 42, fromHex("000102030405060708090a0b0c")),
              fromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
    const QByteArray case3 =
        fromHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    EXPECT_EQ(CryptoUtils::hkdfSha256({}, ikm, 42), case3);
    // HMAC fills a short key with zero bytes up to its block size, so a salt of 32 zero bytes has
    // to give the same output as leaving the salt out.
    EXPECT_EQ(CryptoUtils::hkdfSha256({}, ikm, 42, QByteArray(32, '\0')), case3);
    // Callers that name no length get 32 bytes, the size of an AES-256 key.
    EXPECT_EQ(CryptoUtils::hkdfSha256(QByteArrayLiteral("label"), ikm).size(), 32);
    // The block counter of HKDF is one byte, which ends the output at 255 * 32 = 8160 bytes. One
    // byte more has to throw instead of letting the counter wrap around.
    EXPECT_THROW(CryptoUtils::hkdfSha256({}, ikm, 255 * 32 + 1), std::exception);
}

TEST(CryptoUtilsVectors, Rfc4231HmacCaseOne) {
    // The key is the first argument and the message the second; exchanged, they would give a
    // different code.
    EXPECT_EQ(CryptoUtils::hmacSha256(QByteArray(20, '\x0b'), QByteArrayLiteral("Hi There")),
              fromHex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
}

TEST(CryptoUtilsVectors, AesGcmCasesThirteenToFifteenAsBlobs) {
    const struct {
        const char *key;
        const char *iv;
        const char *plaintext;
        const char *ciphertext;
        const char *tag;
    } cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de65"
         "7ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0"
         "abcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
    };
    // Sealing picks its own nonce, so a vector with a fixed one can be checked in the opening
    // direction alone.
    for (const auto &c : cases) {
        // This is the layout of a blob: 12 bytes of nonce, the ciphertext, then the 16-byte tag.
        // The first case has no plaintext and so comes to 12 + 0 + 16 = 28 bytes.
        const QByteArray blob = fromHex(c.iv) + fromHex(c.ciphertext) + fromHex(c.tag);
        EXPECT_EQ(CryptoUtils::decryptBytes(blob, fromHex(c.key)), fromHex(c.plaintext)) << c.tag;
    }
}

TEST(CryptoUtilsKeys, KeyTextsHaveFixedLengthsEvenWithLeadingZeros) {
    bool sawLeadingZero = false;
    // About one scalar in 256 starts with a zero byte, so the loop usually ends early. The chance
    // of meeting none in 5000 is (255/256)^5000, roughly 3 in a billion.
    for (int i = 0; i < 5000 && !sawLeadingZero; ++i) {
        const EcKeyPair pair = CryptoUtils::generateKeyPair();
        ASSERT_EQ(pair.publicKey.size(), 88);
        ASSERT_EQ(pair.privateKey.size(), 44);
        ASSERT_EQ(decoded(pair.publicKey).at(0), '\x04');
        // The byte is looked at because the text length cannot tell: 31 bytes also take 44
        // characters. If a leading zero were stripped on writing, this would practically never
        // become true.
        sawLeadingZero = decoded(pair.privateKey).at(0) == '\0';
    }
    EXPECT_TRUE(sawLeadingZero) << "no scalar with a leading zero byte in 5000 pairs";
}

TEST(CryptoUtilsKeys, AgreementIsSymmetricForEveryPointForm) {
    const EcKeyPair a = CryptoUtils::generateKeyPair();
    const EcKeyPair b = CryptoUtils::generateKeyPair();
    EXPECT_NE(a, b);
    const QByteArray secret = CryptoUtils::rawSharedSecret(a.privateKey, b.publicKey);
    EXPECT_EQ(secret.size(), 32);
    // Either side multiplies the other's point by its own scalar, and both arrive at the same
    // point. The three forms of one public key must not change that.
    EXPECT_EQ(CryptoUtils::rawSharedSecret(b.privateKey, a.publicKey), secret);
    EXPECT_EQ(CryptoUtils::rawSharedSecret(b.privateKey, compressed(a.publicKey)), secret);
    EXPECT_EQ(CryptoUtils::rawSharedSecret(b.privateKey, hybrid(a.publicKey)), secret);
    EXPECT_EQ(CryptoUtils::deriveSharedKey(a.privateKey, b.publicKey),
              CryptoUtils::deriveSharedKey(b.privateKey, compressed(a.publicKey)));
}

TEST(CryptoUtilsKeys, ShortPrivateKeyIsReadAsANumber) {
    // d = 1 gives the x coordinate of the peer's point itself.
    const EcKeyPair peer = CryptoUtils::generateKeyPair();
    // "AQ==" is the single byte 01. It has to be widened with zeros on the left; filled up on the
    // right it would be 2^248. mid(1, 32) skips the form byte and takes x.
    EXPECT_EQ(CryptoUtils::rawSharedSecret(QStringLiteral("AQ=="), peer.publicKey), decoded(peer.publicKey).mid(1, 32));
    // The point that the "x beyond p" cases spell otherwise is a valid one.
    EXPECT_EQ(CryptoUtils::rawSharedSecret(QStringLiteral("AQ=="), publicKeyText(kFiveHex, kYOfFiveHex)),
              fromHex(kFiveHex));
}

TEST(CryptoUtilsKeys, SignaturesAreDeterministicAndChecked) {
    const EcKeyPair pair = CryptoUtils::generateKeyPair();
    // The accented letter is there for the first refused case, which differs from this text in
    // nothing but the accent.
    const QString text = QStringLiteral("challenge-ř");
    const QString signature = CryptoUtils::signChallenge(text, pair.privateKey);
    EXPECT_EQ(CryptoUtils::signChallenge(text, pair.privateKey), signature);
    EXPECT_TRUE(CryptoUtils::verifySignature(text, pair.publicKey, signature));
    // A raw secret is the same for a point and its negation, but a signature is not, so here the
    // parity in the compressed form has to be read correctly.
    EXPECT_TRUE(CryptoUtils::verifySignature(text, compressed(pair.publicKey), signature));

    const QByteArray raw = decoded(signature);
    // Each entry departs from the accepted triple in one argument. 64 and 65 bytes both take 88
    // characters, so the length has to be checked after decoding. "AA==" is one zero byte, the
    // standard encoding of the point at infinity.
    const struct {
        const char *what;
        QString text;
        QString publicKey;
        QString signature;
    } refused[] = {
        {"wrong text", QStringLiteral("challenge-r"), pair.publicKey, signature},
        {"63 bytes", text, pair.publicKey, base64Of(raw.left(63))},
        {"65 bytes", text, pair.publicKey, base64Of(raw + '\0')},
        {"not base64", text, pair.publicKey, QStringLiteral("not base64!")},
        {"r is zero", text, pair.publicKey, base64Of(QByteArray(32, '\0') + raw.mid(32))},
        {"key off the curve", text, offCurve(pair.publicKey), signature},
        {"point at infinity", text, QStringLiteral("AA=="), signature},
        {"x beyond p", text, publicKeyText(kFivePlusPHex, kYOfFiveHex), signature},
        {"key not base64", text, QStringLiteral("%%%%"), signature},
        {"other key", text, CryptoUtils::generateKeyPair().publicKey, signature},
    };
    // Refusal is the return value false, also for a key that cannot be read; an exception from
    // here would fail the test.
    for (const auto &c : refused) EXPECT_FALSE(CryptoUtils::verifySignature(c.text, c.publicKey, c.signature)) << c.what;
}

// The scalar is taken as FIPS 186-4 and SEC 1 give it, 1 <= d <= n - 1, and
// never reduced: a number outside fails both signing and agreement.
TEST(CryptoUtilsKeys, PrivateScalarsOutsideTheGroupOrderAreRefused) {
    const QString text = QStringLiteral("challenge");
    const EcKeyPair peer = CryptoUtils::generateKeyPair();
    // The x coordinate of the base point G, shared by both accepted public keys below.
    const char *const gx = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
    // n + 1 reduced modulo n would be 1, which is accepted further down, so the range has to be
    // checked on the number as given. The 33-byte entry carries 01 on top and stands for 2^256 + n
    // + 1; cutting it to 32 bytes would change the number.
    const struct {
        const char *what;
        QByteArray scalar;
    } refused[] = {
        {"zero", QByteArray(32, '\0')},
        {"zero in one byte", QByteArray(1, '\0')},
        {"n", fromHex(kOrderHex)},
        {"n + 1", fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632552")},
        {"2^256 - 1", QByteArray(32, '\xff')},
        {"n + 1 in 33 bytes", fromHex("01ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632552")},
    };
    for (const auto &c : refused) {
        const QString key = base64Of(c.scalar);
        // Signing reports its failures under the same opening words as text encryption, while
        // agreement has its own. The cause follows, hence startsWith.
        EXPECT_TRUE(cryptoMessageOf([&] { CryptoUtils::signChallenge(text, key); })
                        .startsWith(QStringLiteral("Encryption failed: ")))
            << c.what;
        EXPECT_TRUE(cryptoMessageOf([&] { CryptoUtils::rawSharedSecret(key, peer.publicKey); })
                        .startsWith(QStringLiteral("Deriving the shared key failed: ")))
            << c.what;
    }
    // d = 1 has the public point G, d = n - 1 its negation (x, p - y); both
    // agree on the peer's own x coordinate.
    const struct {
        const char *what;
        const char *scalar;
        // Written out and not computed from the scalar, so signing is checked against a key known
        // beforehand. p ends in ff and the y of G in f5, so p - y ends in 0a, as in the second
        // key.
        QString publicKey;
    } accepted[] = {
        {"1", "0000000000000000000000000000000000000000000000000000000000000001",
         publicKeyText(gx, "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5")},
        {"n - 1", "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550",
         publicKeyText(gx, "b01cbd1c01e58065711814b583f061e9d431cca994cea1313449bf97c840ae0a")},
    };
    for (const auto &c : accepted) {
        const QString key = base64Of(fromHex(c.scalar));
        const QString signature = CryptoUtils::signChallenge(text, key);
        EXPECT_TRUE(CryptoUtils::verifySignature(text, c.publicKey, signature)) << c.what;
        EXPECT_EQ(CryptoUtils::rawSharedSecret(key, peer.publicKey), decoded(peer.publicKey).mid(1, 32)) << c.what;
    }
}

// Keys are kept prepared for signing; a key dropped from there and signed
// with again, or the same number in a longer text, still signs as itself.
TEST(CryptoUtilsKeys, SigningWithManyKeysKeepsEachSignatureItsOwn) {
    const QString text = QStringLiteral("prekey");
    QList<EcKeyPair> pairs;
    QStringList signatures;
    for (int i = 0; i < 9; ++i) {
        pairs.append(CryptoUtils::generateKeyPair());
        signatures.append(CryptoUtils::signChallenge(text, pairs.last().privateKey));
        // Checking against the public key catches a signature made with another pair's prepared
        // key, which comparing repeated signatures alone might miss.
        ASSERT_TRUE(CryptoUtils::verifySignature(text, pairs.last().publicKey, signatures.last())) << i;
    }
    // Going backwards starts with the keys used last and ends with those used longest ago. As
    // signatures are deterministic, equal text shows that the right key was used, whether it was
    // still prepared or had to be prepared again.
    for (int i = 8; i >= 0; --i) EXPECT_EQ(CryptoUtils::signChallenge(text, pairs[i].privateKey), signatures[i]) << i;
    // 33 bytes with a zero in front are still the same number. Length alone is therefore no reason
    // to refuse a key; the value decides.
    const QString padded = base64Of(QByteArray(1, '\0') + decoded(pairs[0].privateKey));
    EXPECT_EQ(CryptoUtils::signChallenge(text, padded), signatures[0]);
}

// Any thread may sign; a prepared key is used by one at a time.
TEST(CryptoUtilsKeys, SignaturesFromManyThreadsAtOnceAreRight) {
    const QString privateKey = base64Of(fromHex("c9a293c34be6be57c3a75dc1d94913f4a5d50efee38e74ddc832cdeb8799b990"));
    // The published signature for "sample", so a wrong result shows even if all threads were to
    // agree on it.
    const QString expected = base64Of(fromHex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
                                              "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"));
    const auto signMany = [&] {
        // Workers count mismatches and leave the judging to the test's own thread.
        int wrong = 0;
        for (int i = 0; i < 150; ++i)
            wrong += CryptoUtils::signChallenge(QStringLiteral("sample"), privateKey) != expected;
        return wrong;
    };
    QList<QFuture<int>> runs;
    for (int i = 0; i < 4; ++i) runs.append(QtConcurrent::run(signMany));
    // result() waits for its run. The workers hold the key and the expected text by reference, so
    // these locals must outlive them.
    for (auto &run : runs) EXPECT_EQ(run.result(), 0);
}

// Qt's TLS reads the thread's OpenSSL error queue after its own calls: the
// primitives leave it as they found it, failures included.
TEST(CryptoUtilsKeys, FailuresLeaveNoOpensslErrorsBehind) {
    const QByteArray key = CryptoUtils::generateContentKey();
    const EcKeyPair own = CryptoUtils::generateKeyPair();
    const EcKeyPair peer = CryptoUtils::generateKeyPair();
    const QString signature = CryptoUtils::signChallenge(QStringLiteral("x"), own.privateKey);
    // Empties this thread's queue after the setup, so that anything found at the end comes from
    // the calls in between.
    ERR_clear_error();
    EXPECT_FALSE(CryptoUtils::verifySignature(QStringLiteral("x"), offCurve(own.publicKey), signature));
    EXPECT_FALSE(CryptoUtils::verifySignature(QStringLiteral("y"), own.publicKey, signature));
    EXPECT_FALSE(CryptoUtils::verifySignature(QStringLiteral("x"), own.publicKey,
                                              base64Of(QByteArray(32, '\0') + decoded(signature).mid(32))));
    EXPECT_THROW(CryptoUtils::rawSharedSecret(own.privateKey, offCurve(peer.publicKey)), CryptoException);
    // A compressed point with x = 1, for which no y fits the curve. It fails while y is being
    // worked out, an earlier step than the full point with a wrong y.
    const QString xWithoutAPoint = base64Of(QByteArray(1, '\x02') + QByteArray(31, '\0') + '\x01');
    EXPECT_THROW(CryptoUtils::rawSharedSecret(own.privateKey, xWithoutAPoint), CryptoException);
    const QByteArray blob = CryptoUtils::encryptBytes(QByteArrayLiteral("x"), key);
    EXPECT_THROW(CryptoUtils::decryptBytes(blob, CryptoUtils::generateContentKey()), CryptoException);
    // Peeking returns the oldest queued error without removing it, and 0 means the queue is empty.
    // The calls above fail in reading a point, in checking a signature and in checking a tag.
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

// A nonce used twice under one key gives the key away: a million seals, on
// two threads at once, each draw one of their own.
TEST(CryptoUtilsAead, AMillionSealsNeverRepeatANonce) {
    constexpr int kPerThread = 500'000;
    const QByteArray key = CryptoUtils::generateContentKey();
    using Nonce = std::array<char, 12>;
    // Sized in full beforehand, so the vector never moves while both threads write. One fills
    // indices 0 to 499,999 and the other 500,000 to 999,999, which needs no lock.
    std::vector<Nonce> nonces(2 * kPerThread);
    auto draw = [&](int first) {
        for (int i = first; i < first + kPerThread; ++i) {
            // An empty plaintext keeps a seal down to nonce and tag, since nothing but the nonce
            // is of interest.
            const QByteArray blob = CryptoUtils::encryptBytes({}, key);
            std::copy_n(blob.constData(), 12, nonces[std::size_t(i)].begin());
        }
    };
    std::thread other(draw, kPerThread);
    draw(0);
    // The nonces may be sorted once the other thread has finished writing its half.
    other.join();
    // Sorting brings equal nonces side by side, so comparing neighbours replaces comparing all
    // pairs. Among a million random 96-bit values a repeat has a chance of about 6 in 10^18, so a
    // hit is not bad luck.
    std::sort(nonces.begin(), nonces.end());
    EXPECT_EQ(std::adjacent_find(nonces.begin(), nonces.end()), nonces.end());
}

// A forked process starts with a copy of its parent's memory, nonces not yet
// used among it: the child must not seal with the nonce the parent seals
// with next.
TEST(CryptoUtilsAead, AForkedChildNeverSealsWithTheParentsNextNonce) {
    const QByteArray key = CryptoUtils::generateContentKey();
    // Seals once before the fork so that a supply of nonces drawn ahead would already be filled
    // and be copied into the child.
    CryptoUtils::encryptBytes({}, key);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child makes no test assertions and reports through the pipe and its exit status.
        // _exit ends it without running the exit handlers and buffers it copied from the test
        // runner.
        const QByteArray blob = CryptoUtils::encryptBytes({}, key);
        const bool sent = write(pipeEnds[1], blob.constData(), 12) == 12;
        _exit(sent ? 0 : 1);
    }
    // As long as the parent held a write end, read would block forever if the child died without
    // writing. With it closed, read returns 0 and the length check reports it.
    close(pipeEnds[1]);
    const QByteArray parentNonce = CryptoUtils::encryptBytes({}, key).left(12);
    QByteArray childNonce(12, '\0');
    const ssize_t got = read(pipeEnds[0], childNonce.data(), 12);
    close(pipeEnds[0]);
    int status = 0;
    // The child is collected before the assertions below, which may leave the test early.
    waitpid(child, &status, 0);
    ASSERT_EQ(got, 12);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(childNonce.toHex(), parentNonce.toHex()) << "the child sealed with the parent's next nonce";
}

TEST(CryptoUtilsAead, RoundTripsWithFreshNonces) {
    const QByteArray key = CryptoUtils::generateContentKey();
    ASSERT_EQ(key.size(), 32);
    const QString text = QStringLiteral("Ahoj, jak se máš? 👋");
    const QString first = CryptoUtils::encrypt(text, key);
    const QString second = CryptoUtils::encrypt(text, key);
    // Same text, same key: the fresh nonce alone makes the two results differ.
    EXPECT_NE(first, second);
    EXPECT_EQ(CryptoUtils::decrypt(first, key), text);
    EXPECT_EQ(CryptoUtils::decrypt(second, key), text);

    const QString empty = CryptoUtils::encrypt(QString(), key);
    // Nothing but nonce and tag remain, 12 + 16 = 28 bytes, which take 40 base64 characters.
    EXPECT_EQ(empty.size(), 40);
    EXPECT_EQ(decoded(empty).size(), 28);
    EXPECT_EQ(CryptoUtils::decrypt(empty, key), QString());

    // A UTF-8 decoder that treats a leading byte order mark as a signature would drop it and give
    // back "text".
    const QString withByteOrderMark = QStringLiteral("\uFEFFtext");
    EXPECT_EQ(CryptoUtils::decrypt(CryptoUtils::encrypt(withByteOrderMark, key), key), withByteOrderMark);

    QByteArray bytes(100000, '\0');
    // 7 is odd, so i * 7 runs through all 256 byte values, zeros and high bytes included, before
    // it repeats.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const QByteArray blob = CryptoUtils::encryptBytes(bytes, key);
    EXPECT_EQ(blob.size(), bytes.size() + 28);
    EXPECT_EQ(CryptoUtils::decryptBytes(blob, key), bytes);
    EXPECT_EQ(CryptoUtils::decryptBytes(CryptoUtils::encryptBytes({}, key), key), QByteArray());
    // The cipher follows the key's length.
    const QByteArray shortKey = CryptoUtils::generateRandomBytes(16);
    EXPECT_EQ(CryptoUtils::decrypt(CryptoUtils::encrypt(text, shortKey), shortKey), text);
}

TEST(CryptoUtilsAead, EveryChangedByteOrOtherKeyFailsTheTag) {
    const QByteArray key = CryptoUtils::generateContentKey();
    const QByteArray blob = CryptoUtils::encryptBytes(QByteArrayLiteral("attachment"), key);
    // The blob has 38 bytes: nonce 0 to 11, ciphertext 12 to 21, tag 22 to 37. Damage in any of
    // the three has to end in the same message, so a caller cannot learn which part was wrong.
    for (int i = 0; i < blob.size(); ++i) {
        QByteArray damaged = blob;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x40);
        EXPECT_TRUE(cryptoMessageOf([&] { CryptoUtils::decryptBytes(damaged, key); })
                        .startsWith(QStringLiteral("File authentication failed (GCM tag): ")))
            << i;
    }
    const QString text = CryptoUtils::encrypt(QStringLiteral("hi"), key);
    // Text and bytes fail with different words, "Message" here and "File" above, although the
    // check is the same.
    EXPECT_TRUE(cryptoMessageOf([&] { CryptoUtils::decrypt(text, CryptoUtils::generateContentKey()); })
                    .startsWith(QStringLiteral("Message authentication failed (GCM tag): ")));
}

TEST(CryptoUtilsAead, BackgroundEntriesRoundTripAndRethrow) {
    const QByteArray key = CryptoUtils::generateContentKey();
    const QByteArray data(1 << 20, 'v');
    const MediaCryptoParams plain{data, key};
    const QByteArray blob = test::waitFor(computeEncryptBytes(plain));
    const MediaCryptoParams sealed{blob, key};
    EXPECT_EQ(test::waitFor(computeDecryptBytes(sealed)), data);
    // Cuts the blob down to its nonce, which is too short to open.
    const MediaCryptoParams cut{blob.left(12), key};
    // The exception arises in the background and has to reach the waiting side with its type
    // intact.
    EXPECT_THROW(test::waitFor(computeDecryptBytes(cut)), CryptoException);
}

// Every thread keeps one cipher context and keys it anew for each call: a
// change of cipher or direction, or a failed tag before, leaves no trace in
// the next result, and threads working at once never share one.
TEST(CryptoUtilsAead, ThreadContextsCarryNothingFromCallToCall) {
    const QByteArray vectorKey = fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const QByteArray vectorBlob = fromHex("cafebabefacedbaddecaf888"
                                          "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                          "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
                                          "b094dac5d93471bdec1a502270e3cc6c");
    const QByteArray vectorPlain = fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                           "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
    const auto mixedRun = [&](int seed) {
        int wrong = 0;
        for (int i = 0; i < 300; ++i) {
            // Key lengths rotate through 16, 24 and 32 bytes, so the cipher changes from one round
            // to the next. The seed shifts the start: with i = 0, seed 1 begins at 16 + 8 = 24.
            const QByteArray key = CryptoUtils::generateRandomBytes(16 + 8 * ((i + seed) % 3));
            // Lengths from 0 to 39 take in empty input, partial blocks and more than two whole
            // ones.
            const QByteArray plain = CryptoUtils::generateRandomBytes(i % 40);
            QByteArray blob = CryptoUtils::encryptBytes(plain, key);
            wrong += CryptoUtils::decryptBytes(blob, key) != plain;
            // Spoils the last byte of the tag, so the next call goes through all of the decryption
            // and fails at its end.
            blob[blob.size() - 1] = static_cast<char>(blob[blob.size() - 1] ^ 1);
            // Adds one if no CryptoException came, recognised by the wrapper's stand-by text.
            wrong += cryptoMessageOf([&] { CryptoUtils::decryptBytes(blob, key); }).startsWith(QStringLiteral("<no"));
            // Comes straight after the failed tag, with another key and a known answer, so
            // anything left in the context would show here.
            wrong += CryptoUtils::decryptBytes(vectorBlob, vectorKey) != vectorPlain;
        }
        return wrong;
    };
    // Runs alone first: a failure here points to leftovers between calls, one that shows up only
    // below points to threads getting in each other's way.
    EXPECT_EQ(mixedRun(0), 0);
    QList<QFuture<int>> runs;
    for (int i = 0; i < 4; ++i) runs.append(QtConcurrent::run(mixedRun, i));
    for (auto &run : runs) EXPECT_EQ(run.result(), 0);
}

TEST(CryptoUtilsMisc, SyncKeyAndRandomBytes) {
    const EcKeyPair identity = CryptoUtils::generateKeyPair();
    const QByteArray syncKey = CryptoUtils::deriveSyncSessionKey(identity.privateKey);
    EXPECT_EQ(syncKey.size(), 32);
    EXPECT_EQ(CryptoUtils::deriveSyncSessionKey(identity.privateKey), syncKey);
    // The input is the decoded private key, not its base64 text. The label differs from that of
    // message keys, which keeps the two kinds of key apart.
    EXPECT_EQ(syncKey, CryptoUtils::hkdfSha256(QByteArrayLiteral("Velorin-DeviceSync-AES-GCM-v1"),
                                               decoded(identity.privateKey)));
    EXPECT_EQ(CryptoUtils::generateRandomBytes(0).size(), 0);
    EXPECT_EQ(CryptoUtils::generateRandomBytes(100).size(), 100);
    EXPECT_NE(CryptoUtils::generateContentKey(), CryptoUtils::generateContentKey());
    EXPECT_EQ(CryptoException(QStringLiteral("x")).toString(), QStringLiteral("CryptoException: x"));
    EXPECT_EQ(describeFailure(std::make_exception_ptr(CryptoException(QStringLiteral("x")))),
              QStringLiteral("CryptoException: x"));
}

// Every failure of the primitives, in both UI languages. A text ending in
// ": " is followed by the cause.
TEST(CryptoUtilsFailures, MessagesInBothLanguages) {
    const QByteArray key = CryptoUtils::generateContentKey();
    // Five bytes fit no AES key length, so the failure comes before any tag is looked at.
    const QByteArray badKey(5, 'k');
    const EcKeyPair own = CryptoUtils::generateKeyPair();
    const EcKeyPair peer = CryptoUtils::generateKeyPair();
    const QString validBlob = CryptoUtils::encrypt(QStringLiteral("hello"), key);
    // ff fe is not valid UTF-8. It is sealed properly, so the tag passes and turning the bytes
    // into text is what fails.
    const QString notUtf8Blob = base64Of(CryptoUtils::encryptBytes(QByteArray("\xff\xfe", 2), key));
    // Twelve bytes are a nonce with nothing after it and count as too short. Twenty leave 8 bytes,
    // less than a tag, and count as failed authentication; the table holds both sides of that
    // border.
    const QByteArray twelve(12, 'n');
    const QByteArray twenty(20, 'n');
    const QString tooShortEn = QStringLiteral("The encrypted data is too short to contain a nonce.");
    const QString tooShortCs = QStringLiteral("Zašifrovaná data jsou příliš krátká na to, aby obsahovala nonce.");
    const QString invalidKeyEn = QStringLiteral("The other side has an invalid public key.");
    const QString invalidKeyCs = QStringLiteral("Neplatný veřejný klíč protistrany.");

    // Base64 is read strictly: missing padding or a trailing line break is refused, not repaired.
    // A sealed empty text has 40 characters, two of them "=", and without these 38 remain.
    const struct {
        const char *what;
        // The lambdas refer to the locals above and run in the loop at the end, within the same
        // scope.
        std::function<void()> operation;
        QString english;
        QString czech;
    } cases[] = {
        {"encrypt, bad key", [&] { CryptoUtils::encrypt(QStringLiteral("x"), badKey); },
         QStringLiteral("Encryption failed: "), QStringLiteral("Šifrování selhalo: ")},
        {"sign, bad private key", [&] { CryptoUtils::signChallenge(QStringLiteral("x"), QStringLiteral("%%%%")); },
         QStringLiteral("Encryption failed: "), QStringLiteral("Šifrování selhalo: ")},
        {"decrypt, not base64", [&] { CryptoUtils::decrypt(QStringLiteral("not base64!"), key); },
         QStringLiteral("Invalid base64 input: "), QStringLiteral("Neplatný base64 vstup: ")},
        {"decrypt, missing padding",
         [&] { CryptoUtils::decrypt(CryptoUtils::encrypt(QString(), key).remove(QLatin1Char('=')), key); },
         QStringLiteral("Invalid base64 input: "), QStringLiteral("Neplatný base64 vstup: ")},
        {"decrypt, line break", [&] { CryptoUtils::decrypt(validBlob + QLatin1Char('\n'), key); },
         QStringLiteral("Invalid base64 input: "), QStringLiteral("Neplatný base64 vstup: ")},
        {"decrypt, 12 bytes", [&] { CryptoUtils::decrypt(base64Of(twelve), key); }, tooShortEn, tooShortCs},
        {"decrypt, 20 bytes", [&] { CryptoUtils::decrypt(base64Of(twenty), key); },
         QStringLiteral("Message authentication failed (GCM tag): "),
         QStringLiteral("Ověření zprávy selhalo (GCM tag): ")},
        {"decrypt, bad key", [&] { CryptoUtils::decrypt(validBlob, badKey); }, QStringLiteral("Decryption failed: "),
         QStringLiteral("Dešifrování selhalo: ")},
        {"decrypt, not UTF-8", [&] { CryptoUtils::decrypt(notUtf8Blob, key); }, QStringLiteral("Decryption failed: "),
         QStringLiteral("Dešifrování selhalo: ")},
        {"encryptBytes, bad key", [&] { CryptoUtils::encryptBytes(QByteArrayLiteral("x"), badKey); },
         QStringLiteral("Encrypting the file failed: "), QStringLiteral("Šifrování souboru selhalo: ")},
        {"decryptBytes, 12 bytes", [&] { CryptoUtils::decryptBytes(twelve, key); }, tooShortEn, tooShortCs},
        {"decryptBytes, 20 bytes", [&] { CryptoUtils::decryptBytes(twenty, key); },
         QStringLiteral("File authentication failed (GCM tag): "), QStringLiteral("Ověření souboru selhalo (GCM tag): ")},
        {"decryptBytes, bad key", [&] { CryptoUtils::decryptBytes(decoded(validBlob), badKey); },
         QStringLiteral("Decrypting the file failed: "), QStringLiteral("Dešifrování souboru selhalo: ")},
        {"raw, infinity", [&] { CryptoUtils::rawSharedSecret(own.privateKey, QStringLiteral("AA==")); }, invalidKeyEn,
         invalidKeyCs},
        {"raw, off the curve", [&] { CryptoUtils::rawSharedSecret(own.privateKey, offCurve(peer.publicKey)); },
         invalidKeyEn, invalidKeyCs},
        {"raw, compressed x without a point",
         [&] { CryptoUtils::rawSharedSecret(own.privateKey, base64Of(QByteArray(1, '\x02') + QByteArray(31, '\0') + '\x01')); },
         invalidKeyEn, invalidKeyCs},
        {"raw, x beyond p",
         [&] { CryptoUtils::rawSharedSecret(own.privateKey, publicKeyText(kFivePlusPHex, kYOfFiveHex)); },
         invalidKeyEn, invalidKeyCs},
        {"raw, compressed x beyond p",
         [&] {
             // The y that belongs to x = 5 is even, so 02 with the reduced x would name a real
             // point. The range check on x has to come before any reduction.
             CryptoUtils::rawSharedSecret(own.privateKey, base64Of(QByteArray(1, '\x02') + fromHex(kFivePlusPHex)));
         },
         invalidKeyEn, invalidKeyCs},
        {"derived, infinity", [&] { CryptoUtils::deriveSharedKey(own.privateKey, QStringLiteral("AA==")); },
         invalidKeyEn, invalidKeyCs},
        {"raw, wrong length", [&] { CryptoUtils::rawSharedSecret(own.privateKey, base64Of(decoded(peer.publicKey).left(64))); },
         QStringLiteral("Deriving the shared key failed: "), QStringLiteral("Selhalo odvození sdíleného klíče: ")},
        {"raw, unknown first byte",
         [&] {
             QByteArray point = decoded(peer.publicKey);
             // 5 is none of the known form bytes 02, 03, 04, 06 and 07. Like a wrong length, this
             // counts as an unreadable key and gets the general message, while a point that is
             // well formed but not allowed gets the one about the other side's key.
             point[0] = 5;
             CryptoUtils::rawSharedSecret(own.privateKey, base64Of(point));
         },
         QStringLiteral("Deriving the shared key failed: "), QStringLiteral("Selhalo odvození sdíleného klíče: ")},
        {"derived, not base64", [&] { CryptoUtils::deriveSharedKey(own.privateKey, QStringLiteral("%%%%")); },
         QStringLiteral("Deriving the shared key failed: "), QStringLiteral("Selhalo odvození sdíleného klíče: ")},
        {"derived, zero private key", [&] { CryptoUtils::deriveSharedKey(QStringLiteral("AA=="), peer.publicKey); },
         QStringLiteral("Deriving the shared key failed: "), QStringLiteral("Selhalo odvození sdíleného klíče: ")},
        {"sync, empty", [&] { CryptoUtils::deriveSyncSessionKey(QString()); }, QStringLiteral("The private key is empty."),
         QStringLiteral("Prázdný privátní klíč.")},
        {"sync, not base64", [&] { CryptoUtils::deriveSyncSessionKey(QStringLiteral("%%%%")); },
         QStringLiteral("Deriving the sync key failed: "),
         QStringLiteral("Odvození klíče pro synchronizaci selhalo: ")},
    };
    for (const auto language : {QLocale::English, QLocale::Czech}) {
        // A language the helper declines is passed over without failing the test.
        if (!test::runsInUiLanguage(language)) continue;
        for (const auto &c : cases) {
            const QString expected = language == QLocale::English ? c.english : c.czech;
            // The operation runs again for each language, so the message is made while that
            // language is in force.
            const QString message = cryptoMessageOf(c.operation);
            if (expected.endsWith(QStringLiteral(": "))) {
                // The strict comparison of sizes demands that a cause really follows the colon.
                EXPECT_TRUE(message.startsWith(expected) && message.size() > expected.size())
                    << c.what << ": " << message.toStdString();
            } else {
                EXPECT_EQ(message, expected) << c.what;
            }
        }
    }
}

// A sealed file opens into a file a piece at a time, byte for byte what
// `decryptBytes` gives, and fails as it does.
TEST(CryptoUtilsAead, ASealedFileOpensIntoAFileAsTheBytesWould) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray key = CryptoUtils::generateContentKey();
    const QString sealed = dir.filePath(QStringLiteral("sealed"));
    const QString opened = dir.filePath(QStringLiteral("opened"));
    // The file is closed when the lambda returns, so the bytes are written out before decryptFile
    // opens the path. Truncate matters because a shorter blob later replaces a longer one.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Covers no content, a single byte, an exact 1 MiB and a length of 3 MiB + 5 that ends on no
    // round boundary.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(1 << 20), qsizetype((3 << 20) + 5)}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13);
        write(sealed, CryptoUtils::encryptBytes(bytes, key));
        // The same target is used in each round, so content from the round before has to be
        // replaced.
        CryptoUtils::decryptFile(sealed, opened, key);
        EXPECT_EQ(read(opened), bytes);
    }

    const QByteArray blob = CryptoUtils::encryptBytes(QByteArray(70000, 'a'), key);
    QByteArray flipped = blob;
    // Index 40000 of 70028 lies well inside the ciphertext, so much of the file has been read
    // before the tag at the end can tell.
    flipped[40000] = static_cast<char>(flipped[40000] ^ 1);
    // One byte less shifts the 16 bytes taken for the tag. 27 bytes are one short of the smallest
    // blob, 12 + 16, and still count as failed authentication.
    for (const QByteArray &bad : {flipped, blob.left(blob.size() - 1), blob.left(27)}) {
        write(sealed, bad);
        EXPECT_TRUE(cryptoMessageOf([&] { CryptoUtils::decryptFile(sealed, opened, key); })
                        .startsWith(QStringLiteral("File authentication failed (GCM tag): ")));
    }
    // Puts the intact blob back, so the failures that follow come from the key or the path.
    write(sealed, blob);
    EXPECT_THROW(CryptoUtils::decryptFile(sealed, opened, CryptoUtils::generateContentKey()), CryptoException);
    // Trouble with a path, be it a missing source or a missing target folder, has its own
    // exception type, which lets a caller tell it from damaged data.
    EXPECT_THROW(CryptoUtils::decryptFile(dir.filePath(QStringLiteral("missing")), opened, key), FileSystemException);
    EXPECT_THROW(CryptoUtils::decryptFile(sealed, dir.filePath(QStringLiteral("no/folder")), key), FileSystemException);
}

} // namespace
} // namespace velorin
