// OpenSSL 3.0 signs with a nonce the caller chose, which RFC 6979 needs,
// only through ECDSA_do_sign_ex and the EC_KEY it takes, both deprecated
// there; this unit is the one place that uses them.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "core/crypto/deterministic_signer.h"

#include "core/crypto/openssl_handles.h"
#include "core/crypto/p256.h"

#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/rfc6979.h>
#include <botan/sha2_32.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace velorin {

namespace {

using openssl::check;
using openssl::own;
using openssl::Owned;

constexpr std::size_t kPreparedKeys = 4;
constexpr int kDigestLength = 32;

struct EcKeyFree {
    void operator()(EC_KEY *key) const { EC_KEY_free(key); }
};

// Botan's nonce generator keeps a reference to the order it is given.
const Botan::BigInt &order() {
    static const Botan::BigInt n = Botan::EC_Group("secp256r1").get_order();
    return n;
}

// n - 2: k⁻¹ = k^(n-2) mod n, n being prime.
const BIGNUM *inverseExponent(const EC_GROUP *group) {
    static const BIGNUM *const exponent = [group] {
        BIGNUM *made = BN_dup(EC_GROUP_get0_order(group));
        check(made != nullptr && BN_sub_word(made, 2) == 1, "preparing the P-256 order");
        return made;
    }();
    return exponent;
}

Botan::secure_vector<uint8_t> digestOf(const QByteArray &bytes) {
    Botan::SHA_256 hash;
    hash.update(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()));
    return hash.final();
}

Owned<BIGNUM> secretNumber(const Botan::BigInt &value) {
    const auto bytes = Botan::BigInt::encode_1363(value, P256Scalar::kLength);
    auto number = own(BN_secure_new());
    check(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), number.get()) != nullptr, "reading the nonce");
    BN_set_flags(number.get(), BN_FLG_CONSTTIME);
    return number;
}

void appendFixed(QByteArray &out, const BIGNUM *number) {
    const qsizetype at = out.size();
    out.resize(at + P256Scalar::kLength);
    check(BN_bn2binpad(number, reinterpret_cast<unsigned char *>(out.data()) + at, P256Scalar::kLength) ==
              P256Scalar::kLength,
          "encoding the signature");
}

// A key ready to sign: the RFC 6979 nonce comes from Botan, the curve
// arithmetic from OpenSSL. Neither part is safe for two threads at once; the
// cache's lock covers every use.
class PreparedKey {
public:
    PreparedKey(const QString &keyText, Botan::secure_vector<uint8_t> textDigest)
        : m_textDigest(std::move(textDigest)) {
        const QByteArray scalar = P256Scalar::fromKeyText(keyText).toBytes();
        const auto *bytes = reinterpret_cast<const uint8_t *>(scalar.constData());
        const Botan::BigInt d(bytes, static_cast<size_t>(scalar.size()));
        m_nonces = std::make_unique<Botan::RFC6979_Nonce_Generator>("SHA-256", order(), d);

        m_key.reset(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
        check(m_key != nullptr, "loading P-256");
        const auto number = own(BN_secure_new());
        check(BN_bin2bn(bytes, static_cast<int>(scalar.size()), number.get()) != nullptr &&
                  EC_KEY_set_private_key(m_key.get(), number.get()) == 1,
              "loading the private key");
    }

    bool holds(const Botan::secure_vector<uint8_t> &textDigest) const { return m_textDigest == textDigest; }

    QByteArray sign(const QByteArray &digest) {
        const EC_GROUP *group = EC_KEY_get0_group(m_key.get());
        const BIGNUM *n = EC_GROUP_get0_order(group);
        const auto context = own(BN_CTX_new());
        // As Botan's own signer does, the digest goes into the nonce
        // unreduced, so a digest at or beyond n signs as it always has.
        const Botan::BigInt h(reinterpret_cast<const uint8_t *>(digest.constData()), kDigestLength);
        const auto k = secretNumber(m_nonces->nonce_for(h));

        const auto point = own(EC_POINT_new(group));
        const auto r = own(BN_new());
        check(EC_POINT_mul(group, point.get(), k.get(), nullptr, nullptr, context.get()) == 1 &&
                  EC_POINT_get_affine_coordinates(group, point.get(), r.get(), nullptr, context.get()) == 1 &&
                  BN_nnmod(r.get(), r.get(), n, context.get()) == 1,
              "multiplying G");
        const auto kInverse = own(BN_secure_new());
        check(BN_mod_exp_mont_consttime(kInverse.get(), k.get(), inverseExponent(group), n, context.get(),
                                        EC_GROUP_get_mont_data(group)) == 1,
              "inverting the nonce");
        // A zero r or s needs the generator's next nonce, which Botan's
        // signer does not draw either: it refuses, and so does this one.
        // Neither happens short of a fault.
        check(!BN_is_zero(r.get()), "signing (r is zero)");
        const Owned<ECDSA_SIG> pair(ECDSA_do_sign_ex(reinterpret_cast<const unsigned char *>(digest.constData()),
                                                     kDigestLength, kInverse.get(), r.get(), m_key.get()));
        check(pair != nullptr, "signing");

        QByteArray signature;
        signature.reserve(2 * P256Scalar::kLength);
        appendFixed(signature, ECDSA_SIG_get0_r(pair.get()));
        appendFixed(signature, ECDSA_SIG_get0_s(pair.get()));
        return signature;
    }

private:
    Botan::secure_vector<uint8_t> m_textDigest;
    std::unique_ptr<Botan::RFC6979_Nonce_Generator> m_nonces;
    std::unique_ptr<EC_KEY, EcKeyFree> m_key;
};

class PreparedKeys {
public:
    QByteArray sign(const QString &keyText, const QByteArray &digest) {
        if (digest.size() != kDigestLength) throw std::invalid_argument("a SHA-256 digest is 32 bytes");
        auto textDigest = digestOf(keyText.toUtf8());
        const openssl::ErrorScope errors;
        const std::lock_guard lock(m_mutex);
        return find(keyText, std::move(textDigest)).sign(digest);
    }

private:
    // Most recently used first.
    PreparedKey &find(const QString &keyText, Botan::secure_vector<uint8_t> textDigest) {
        for (auto entry = m_keys.begin(); entry != m_keys.end(); ++entry) {
            if (entry->holds(textDigest)) {
                m_keys.splice(m_keys.begin(), m_keys, entry);
                return m_keys.front();
            }
        }
        m_keys.emplace_front(keyText, std::move(textDigest));
        if (m_keys.size() > kPreparedKeys) m_keys.pop_back();
        return m_keys.front();
    }

    std::mutex m_mutex;
    std::list<PreparedKey> m_keys;
};

PreparedKeys &preparedKeys() {
    // Never destroyed: Botan's and OpenSSL's own statics, which the prepared
    // keys use when they go, may already be gone at exit.
    static auto *const keys = new PreparedKeys;
    return *keys;
}

} // namespace

QByteArray signDeterministically(const QString &privateKeyText, const QByteArray &message) {
    const auto digest = digestOf(message);
    return preparedKeys().sign(privateKeyText,
                               QByteArray(reinterpret_cast<const char *>(digest.data()), kDigestLength));
}

QByteArray signDigestDeterministically(const QString &privateKeyText, const QByteArray &digest) {
    return preparedKeys().sign(privateKeyText, digest);
}

} // namespace velorin
