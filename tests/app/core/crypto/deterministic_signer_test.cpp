#include "core/crypto/crypto_utils.h"
#include "core/crypto/deterministic_signer.h"
#include "crypto_test_bytes.h"

#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>
#include <botan/system_rng.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace velorin {
namespace {

using test::base64Of;
using test::fromHex;

// The signatures this device has always made: Botan's own deterministic
// signer over the same key, here with the hash either inside it or done by
// the caller.
class BotanSigner {
public:
    BotanSigner(const QString &keyText, const char *padding)
        : m_key(Botan::system_rng(), Botan::EC_Group("secp256r1"), scalarOf(keyText)),
          m_signer(m_key, Botan::system_rng(), padding, Botan::IEEE_1363) {}

    QByteArray sign(const QByteArray &bytes) {
        const auto signature = m_signer.sign_message(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                     static_cast<size_t>(bytes.size()), Botan::system_rng());
        return QByteArray(reinterpret_cast<const char *>(signature.data()), static_cast<qsizetype>(signature.size()));
    }

private:
    static Botan::BigInt scalarOf(const QString &keyText) {
        const QByteArray bytes = QByteArray::fromBase64(keyText.toLatin1());
        return Botan::BigInt(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }

    Botan::ECDSA_PrivateKey m_key;
    Botan::PK_Signer m_signer;
};

// Many keys, so most signatures prepare a key and some find it prepared, and
// messages of every short length, the empty one included.
TEST(DeterministicSigner, SignsByteForByteAsBotansSigner) {
    QList<QString> keys;
    for (int i = 0; i < 40; ++i) keys.append(CryptoUtils::generateKeyPair().privateKey);
    keys.append(base64Of(fromHex("0000000000000000000000000000000000000000000000000000000000000001")));
    keys.append(base64Of(fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550")));
    for (int i = 0; i < 200; ++i) {
        const QString &key = keys[(i * 7) % keys.size()];
        const QByteArray message = CryptoUtils::generateRandomBytes(i % 97);
        BotanSigner reference(key, "EMSA1(SHA-256)");
        ASSERT_EQ(signDeterministically(key, message).toHex(), reference.sign(message).toHex()) << i;
    }
}

// A SHA-256 digest can be n or more (about once in 2^32 messages): it enters
// the nonce derivation unreduced, as it always did, and the signature
// reduces it.
TEST(DeterministicSigner, DigestsAtAndBeyondTheOrderSignAsBefore) {
    const QString key = base64Of(fromHex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"));
    const char *const digests[] = {
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", // n
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632556", // n + 5
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550", // n - 1
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0000000000000000000000000000000000000000000000000000000000000005",
    };
    BotanSigner reference(key, "Raw(SHA-256)");
    for (const char *digest : digests)
        EXPECT_EQ(signDigestDeterministically(key, fromHex(digest)).toHex(), reference.sign(fromHex(digest)).toHex())
            << digest;
}

TEST(DeterministicSigner, RefusesADigestOfAnotherLength) {
    const QString key = CryptoUtils::generateKeyPair().privateKey;
    EXPECT_THROW(signDigestDeterministically(key, QByteArray(31, '\x01')), std::invalid_argument);
    EXPECT_THROW(signDigestDeterministically(key, QByteArray(33, '\x01')), std::invalid_argument);
}

} // namespace
} // namespace velorin
