#include "core/crypto/deterministic_signer.h"

#include "core/crypto/p256.h"

#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>
#include <botan/sha2_32.h>
#include <botan/system_rng.h>

#include <list>
#include <memory>
#include <mutex>

namespace velorin {

namespace {

constexpr std::size_t kPreparedKeys = 4;

const Botan::EC_Group &curve() {
    static const Botan::EC_Group group("secp256r1");
    return group;
}

Botan::secure_vector<uint8_t> digestOf(const QString &keyText) {
    const QByteArray utf8 = keyText.toUtf8();
    Botan::SHA_256 hash;
    hash.update(reinterpret_cast<const uint8_t *>(utf8.constData()), static_cast<size_t>(utf8.size()));
    return hash.final();
}

// A key ready to sign. The signer is not safe for two threads at once; the
// cache's lock covers every use.
struct PreparedKey {
    Botan::secure_vector<uint8_t> textDigest;
    std::unique_ptr<Botan::ECDSA_PrivateKey> key;
    std::unique_ptr<Botan::PK_Signer> signer;
};

PreparedKey prepare(const QString &keyText, Botan::secure_vector<uint8_t> textDigest) {
    const QByteArray scalar = P256Scalar::fromKeyText(keyText).toBytes();
    const Botan::BigInt d(reinterpret_cast<const uint8_t *>(scalar.constData()), static_cast<size_t>(scalar.size()));
    auto &random = Botan::system_rng();
    auto key = std::make_unique<Botan::ECDSA_PrivateKey>(random, curve(), d);
    auto signer = std::make_unique<Botan::PK_Signer>(*key, random, "EMSA1(SHA-256)", Botan::IEEE_1363);
    return PreparedKey{std::move(textDigest), std::move(key), std::move(signer)};
}

class PreparedKeys {
public:
    QByteArray sign(const QString &keyText, const QByteArray &message) {
        auto textDigest = digestOf(keyText);
        const std::lock_guard lock(m_mutex);
        auto &prepared = find(keyText, std::move(textDigest));
        const auto signature = prepared.signer->sign_message(reinterpret_cast<const uint8_t *>(message.constData()),
                                                             static_cast<size_t>(message.size()), Botan::system_rng());
        return QByteArray(reinterpret_cast<const char *>(signature.data()), static_cast<qsizetype>(signature.size()));
    }

private:
    // Most recently used first.
    PreparedKey &find(const QString &keyText, Botan::secure_vector<uint8_t> textDigest) {
        for (auto entry = m_keys.begin(); entry != m_keys.end(); ++entry) {
            if (entry->textDigest == textDigest) {
                m_keys.splice(m_keys.begin(), m_keys, entry);
                return m_keys.front();
            }
        }
        m_keys.push_front(prepare(keyText, std::move(textDigest)));
        if (m_keys.size() > kPreparedKeys) m_keys.pop_back();
        return m_keys.front();
    }

    std::mutex m_mutex;
    std::list<PreparedKey> m_keys;
};

} // namespace

QByteArray signDeterministically(const QString &privateKeyText, const QByteArray &message) {
    // Never destroyed: Botan's own statics, which the prepared keys use when
    // they go, may already be gone at exit.
    static auto *const keys = new PreparedKeys;
    return keys->sign(privateKeyText, message);
}

} // namespace velorin
