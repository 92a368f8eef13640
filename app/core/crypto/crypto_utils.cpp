#include "core/crypto/crypto_utils.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/strict_codec.h"
#include "core/utils/run_in_background.h"
#include "l10n/app_strings.h"

#include <botan/aead.h>
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/exceptn.h>
#include <botan/hkdf.h>
#include <botan/hmac.h>
#include <botan/hmac_drbg.h>
#include <botan/numthry.h>
#include <botan/pubkey.h>
#include <botan/sha2_32.h>
#include <botan/system_rng.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velorin {

namespace {

constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
constexpr int kScalarLength = 32;
constexpr int kSha256Length = 32;
constexpr int kMaxHkdfOutput = 255 * kSha256Length;

// The failures of one decrypting operation, worded when they happen.
struct OpenMessages {
    QString (*tagFailed)();
    QString (*otherFailure)();
};

QString tooShortMessage() {
    return appStrings().tr2(QStringLiteral("The encrypted data is too short to contain a nonce."),
                            QStringLiteral("Zašifrovaná data jsou příliš krátká na to, aby obsahovala nonce."));
}

QString encryptionFailed() {
    return appStrings().tr2(QStringLiteral("Encryption failed: "), QStringLiteral("Šifrování selhalo: "));
}

QString textTagFailed() {
    return appStrings().tr2(QStringLiteral("Message authentication failed (GCM tag): "),
                            QStringLiteral("Ověření zprávy selhalo (GCM tag): "));
}

QString textDecryptionFailed() {
    return appStrings().tr2(QStringLiteral("Decryption failed: "), QStringLiteral("Dešifrování selhalo: "));
}

QString fileTagFailed() {
    return appStrings().tr2(QStringLiteral("File authentication failed (GCM tag): "),
                            QStringLiteral("Ověření souboru selhalo (GCM tag): "));
}

QString fileDecryptionFailed() {
    return appStrings().tr2(QStringLiteral("Decrypting the file failed: "),
                            QStringLiteral("Dešifrování souboru selhalo: "));
}

QString sharedKeyFailed() {
    return appStrings().tr2(QStringLiteral("Deriving the shared key failed: "),
                            QStringLiteral("Selhalo odvození sdíleného klíče: "));
}

QString invalidPeerKey() {
    return appStrings().tr2(QStringLiteral("The other side has an invalid public key."),
                            QStringLiteral("Neplatný veřejný klíč protistrany."));
}

QString causeOf(const std::exception &error) {
    return QString::fromUtf8(error.what());
}

const Botan::EC_Group &curve() {
    static const Botan::EC_Group group("secp256r1");
    return group;
}

const QByteArray &hkdfInfo() {
    static const QByteArray label = QByteArrayLiteral("Velorin-E2E-AES-GCM-v1");
    return label;
}

const QByteArray &syncHkdfInfo() {
    static const QByteArray label = QByteArrayLiteral("Velorin-DeviceSync-AES-GCM-v1");
    return label;
}

const uint8_t *bytesOf(const QByteArray &bytes) {
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}

uint8_t *bytesOf(QByteArray &bytes) {
    return reinterpret_cast<uint8_t *>(bytes.data());
}

QByteArray generateNonce() {
    return CryptoUtils::generateRandomBytes(kNonceLength);
}

// A generator of its own for every key pair, seeded from the system source.
std::unique_ptr<Botan::RandomNumberGenerator> secureRandom() {
    auto generator = std::make_unique<Botan::HMAC_DRBG>(std::make_unique<Botan::HMAC>(new Botan::SHA_256));
    const auto seed = Botan::system_rng().random_vec(32);
    generator->initialize_with(seed.data(), seed.size());
    return generator;
}

Botan::BigInt bytesToBigInt(const QByteArray &bytes) {
    return Botan::BigInt(bytesOf(bytes), static_cast<size_t>(bytes.size()));
}

// Big-endian, left-padded with zeros; a longer number keeps its low-order bytes.
QByteArray bigIntToFixedBytes(const Botan::BigInt &value, int length) {
    const auto all = Botan::BigInt::encode(value);
    QByteArray out(length, '\0');
    const int size = static_cast<int>(all.size());
    const int copied = std::min(size, length);
    std::memcpy(out.data() + (length - copied), all.data() + (size - copied), static_cast<size_t>(copied));
    return out;
}

bool isOnCurve(const Botan::BigInt &x, const Botan::BigInt &y) {
    try {
        const auto &group = curve();
        const auto &p = group.get_p();
        if (x.is_negative() || y.is_negative() || x >= p || y >= p) return false;
        const Botan::BigInt left = (y * y) % p;
        const Botan::BigInt xCubed = (((x * x) % p) * x) % p;
        const Botan::BigInt right = (xCubed + group.get_a() * x + group.get_b()) % p;
        return left == right;
    } catch (const std::exception &) {
        return false;
    }
}

QByteArray encodePoint(const Botan::PointGFp &point) {
    QByteArray out(1 + 2 * kScalarLength, '\0');
    out[0] = 4;
    out.replace(1, kScalarLength, bigIntToFixedBytes(point.get_affine_x(), kScalarLength));
    out.replace(1 + kScalarLength, kScalarLength, bigIntToFixedBytes(point.get_affine_y(), kScalarLength));
    return out;
}

// Reads a peer's public key text in any SEC 1 form. Throws
// std::invalid_argument for a text that is not such an encoding at all;
// answers none for an encoding of no valid point (infinity, off the curve,
// an x without a y).
std::optional<Botan::PointGFp> decodePeerPublicKey(const QString &text) {
    const auto bytes = decodeBase64Strict(text);
    if (!bytes) throw std::invalid_argument("the public key is not base64 text");
    const auto size = bytes->size();
    const auto first = size > 0 ? static_cast<uint8_t>(bytes->at(0)) : 0xFF;
    const auto &group = curve();
    Botan::BigInt x;
    Botan::BigInt y;
    if (size == 1 && first == 0) {
        return std::nullopt;
    } else if (size == 1 + 2 * kScalarLength && (first == 4 || first == 6 || first == 7)) {
        x = Botan::BigInt(bytesOf(*bytes) + 1, kScalarLength);
        y = Botan::BigInt(bytesOf(*bytes) + 1 + kScalarLength, kScalarLength);
    } else if (size == 1 + kScalarLength && (first == 2 || first == 3)) {
        const auto &p = group.get_p();
        x = Botan::BigInt(bytesOf(*bytes) + 1, kScalarLength);
        if (x >= p) return std::nullopt;
        const Botan::BigInt right = ((((x * x) % p) * x) % p + group.get_a() * x + group.get_b()) % p;
        y = Botan::ressol(right, p);
        if (y.is_negative()) return std::nullopt;
        if (y.is_odd() != (first == 3)) {
            if (y.is_zero()) return std::nullopt;
            y = p - y;
        }
    } else {
        throw std::invalid_argument("the public key is not a SEC 1 point encoding");
    }
    if (!isOnCurve(x, y)) return std::nullopt;
    return group.point(x, y);
}

// The private key text as a scalar in [1, n-1]; a number beyond the order
// stands for its residue.
Botan::BigInt decodePrivateKey(const QString &text) {
    const auto bytes = decodeBase64Strict(text);
    if (!bytes) throw std::invalid_argument("the private key is not base64 text");
    const Botan::BigInt d = curve().mod_order(bytesToBigInt(*bytes));
    if (d.is_zero()) throw std::invalid_argument("the private key is zero");
    return d;
}

std::string cipherNameFor(const QByteArray &key) {
    switch (key.size()) {
    case 16: return "AES-128/GCM";
    case 24: return "AES-192/GCM";
    case 32: return "AES-256/GCM";
    default: throw std::invalid_argument("an AES key must be 16, 24 or 32 bytes, not " + std::to_string(key.size()));
    }
}

// Processes `length` bytes at `data` in place and hands the rest, which
// the mode needs whole, to its final step.
Botan::secure_vector<uint8_t> runMode(Botan::Cipher_Mode &mode, uint8_t *data, size_t length, size_t keepForFinish) {
    const size_t granularity = mode.update_granularity();
    const size_t available = length > keepForFinish ? length - keepForFinish : 0;
    const size_t bulk = available - available % granularity;
    if (bulk > 0) mode.process(data, bulk);
    Botan::secure_vector<uint8_t> tail(data + bulk, data + length);
    mode.finish(tail);
    return tail;
}

QByteArray sealBlob(const QByteArray &plaintext, const QByteArray &key) {
    auto mode = Botan::AEAD_Mode::create_or_throw(cipherNameFor(key), Botan::ENCRYPTION);
    mode->set_key(bytesOf(key), static_cast<size_t>(key.size()));
    const QByteArray nonce = generateNonce();
    mode->start(bytesOf(nonce), kNonceLength);
    QByteArray blob(kNonceLength + plaintext.size() + kTagLength, Qt::Uninitialized);
    std::memcpy(blob.data(), nonce.constData(), kNonceLength);
    std::memcpy(blob.data() + kNonceLength, plaintext.constData(), static_cast<size_t>(plaintext.size()));
    uint8_t *body = bytesOf(blob) + kNonceLength;
    const auto tail = runMode(*mode, body, static_cast<size_t>(plaintext.size()), 0);
    std::memcpy(body + (plaintext.size() + kTagLength - static_cast<qsizetype>(tail.size())), tail.data(), tail.size());
    return blob;
}

QByteArray openBlob(const QByteArray &blob, const QByteArray &key, const OpenMessages &messages) {
    if (blob.size() <= kNonceLength) throw CryptoException(tooShortMessage());
    try {
        auto mode = Botan::AEAD_Mode::create_or_throw(cipherNameFor(key), Botan::DECRYPTION);
        mode->set_key(bytesOf(key), static_cast<size_t>(key.size()));
        const qsizetype sealedLength = blob.size() - kNonceLength;
        if (sealedLength < kTagLength)
            throw CryptoException(messages.tagFailed() + QStringLiteral("the data is shorter than the 16-byte tag"));
        mode->start(bytesOf(blob), kNonceLength);
        QByteArray plain(blob.constData() + kNonceLength, sealedLength);
        const auto tail = runMode(*mode, bytesOf(plain), static_cast<size_t>(sealedLength), kTagLength);
        const qsizetype plainLength = sealedLength - kTagLength;
        std::memcpy(plain.data() + (plainLength - static_cast<qsizetype>(tail.size())), tail.data(), tail.size());
        plain.truncate(plainLength);
        return plain;
    } catch (const CryptoException &) {
        throw;
    } catch (const Botan::Invalid_Authentication_Tag &error) {
        throw CryptoException(messages.tagFailed() + causeOf(error));
    } catch (const std::exception &error) {
        throw CryptoException(messages.otherFailure() + causeOf(error));
    }
}

QByteArray agree(const QString &ownPrivateKey, const QString &peerPublicKey) {
    try {
        const Botan::BigInt d = decodePrivateKey(ownPrivateKey);
        const auto peer = decodePeerPublicKey(peerPublicKey);
        if (!peer) throw CryptoException(invalidPeerKey());
        std::vector<Botan::BigInt> workspace;
        const auto shared = curve().blinded_var_point_multiply(*peer, d, Botan::system_rng(), workspace);
        if (shared.is_zero()) throw std::invalid_argument("the shared point is at infinity");
        return bigIntToFixedBytes(shared.get_affine_x(), kScalarLength);
    } catch (const CryptoException &) {
        throw;
    } catch (const std::exception &error) {
        throw CryptoException(sharedKeyFailed() + causeOf(error));
    }
}

} // namespace

QByteArray CryptoUtils::generateRandomBytes(int length) {
    if (length < 0) throw std::invalid_argument("a random byte count cannot be negative");
    QByteArray out(length, Qt::Uninitialized);
    Botan::system_rng().randomize(bytesOf(out), static_cast<size_t>(length));
    return out;
}

QByteArray CryptoUtils::generateContentKey() {
    return generateRandomBytes(32);
}

EcKeyPair CryptoUtils::generateKeyPair() {
    const auto generator = secureRandom();
    const auto &group = curve();
    const Botan::BigInt d = group.random_scalar(*generator);
    std::vector<Botan::BigInt> workspace;
    const auto point = group.blinded_base_point_multiply(d, *generator, workspace);
    return EcKeyPair{QString::fromLatin1(encodePoint(point).toBase64()),
                     QString::fromLatin1(bigIntToFixedBytes(d, kScalarLength).toBase64())};
}

QByteArray CryptoUtils::rawSharedSecret(const QString &ownPrivateKey, const QString &peerPublicKey) {
    return agree(ownPrivateKey, peerPublicKey);
}

QByteArray CryptoUtils::deriveSharedKey(const QString &ownPrivateKey, const QString &peerPublicKey) {
    const QByteArray secret = agree(ownPrivateKey, peerPublicKey);
    try {
        return hkdfSha256(hkdfInfo(), secret);
    } catch (const std::exception &error) {
        throw CryptoException(sharedKeyFailed() + causeOf(error));
    }
}

QByteArray CryptoUtils::deriveSyncSessionKey(const QString &ownIdentityPrivateKey) {
    try {
        const auto bytes = decodeBase64Strict(ownIdentityPrivateKey);
        if (!bytes) throw std::invalid_argument("the private key is not base64 text");
        if (bytes->isEmpty())
            throw CryptoException(
                appStrings().tr2(QStringLiteral("The private key is empty."), QStringLiteral("Prázdný privátní klíč.")));
        return hkdfSha256(syncHkdfInfo(), *bytes);
    } catch (const CryptoException &) {
        throw;
    } catch (const std::exception &error) {
        throw CryptoException(appStrings().tr2(QStringLiteral("Deriving the sync key failed: "),
                                               QStringLiteral("Odvození klíče pro synchronizaci selhalo: ")) +
                              causeOf(error));
    }
}

QString CryptoUtils::signChallenge(const QString &text, const QString &ownPrivateKey) {
    try {
        auto &random = Botan::system_rng();
        const Botan::ECDSA_PrivateKey key(random, curve(), decodePrivateKey(ownPrivateKey));
        Botan::PK_Signer signer(key, random, "EMSA1(SHA-256)", Botan::IEEE_1363);
        const QByteArray message = text.toUtf8();
        const auto signature = signer.sign_message(bytesOf(message), static_cast<size_t>(message.size()), random);
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(signature.data()), static_cast<qsizetype>(signature.size()))
                .toBase64());
    } catch (const std::exception &error) {
        throw CryptoException(encryptionFailed() + causeOf(error));
    }
}

bool CryptoUtils::verifySignature(const QString &text, const QString &publicKey, const QString &signature) {
    try {
        const auto signatureBytes = decodeBase64Strict(signature);
        if (!signatureBytes || signatureBytes->size() != 2 * kScalarLength) return false;
        const auto point = decodePeerPublicKey(publicKey);
        if (!point) return false;
        const Botan::ECDSA_PublicKey key(curve(), *point);
        Botan::PK_Verifier verifier(key, "EMSA1(SHA-256)", Botan::IEEE_1363);
        const QByteArray message = text.toUtf8();
        return verifier.verify_message(bytesOf(message), static_cast<size_t>(message.size()), bytesOf(*signatureBytes),
                                       static_cast<size_t>(signatureBytes->size()));
    } catch (...) {
        return false;
    }
}

QString CryptoUtils::encrypt(const QString &plaintext, const QByteArray &key) {
    try {
        return QString::fromLatin1(sealBlob(plaintext.toUtf8(), key).toBase64());
    } catch (const std::exception &error) {
        throw CryptoException(encryptionFailed() + causeOf(error));
    }
}

QString CryptoUtils::decrypt(const QString &blob, const QByteArray &key) {
    const auto bytes = decodeBase64Strict(blob);
    if (!bytes)
        throw CryptoException(
            appStrings().tr2(QStringLiteral("Invalid base64 input: "), QStringLiteral("Neplatný base64 vstup: ")) +
            QStringLiteral("not standard base64 text with padding"));
    const QByteArray plain = openBlob(*bytes, key, OpenMessages{textTagFailed, textDecryptionFailed});
    auto text = decodeUtf8Strict(plain);
    if (!text) throw CryptoException(textDecryptionFailed() + QStringLiteral("the plaintext is not valid UTF-8"));
    return *text;
}

QByteArray CryptoUtils::encryptBytes(const QByteArray &plaintext, const QByteArray &key) {
    try {
        return sealBlob(plaintext, key);
    } catch (const std::exception &error) {
        throw CryptoException(appStrings().tr2(QStringLiteral("Encrypting the file failed: "),
                                               QStringLiteral("Šifrování souboru selhalo: ")) +
                              causeOf(error));
    }
}

QByteArray CryptoUtils::decryptBytes(const QByteArray &blob, const QByteArray &key) {
    return openBlob(blob, key, OpenMessages{fileTagFailed, fileDecryptionFailed});
}

QByteArray CryptoUtils::hkdfSha256(const QByteArray &info, const QByteArray &inputKeyMaterial, int outputLengthBytes,
                                   const QByteArray &salt) {
    if (outputLengthBytes < 0 || outputLengthBytes > kMaxHkdfOutput)
        throw std::invalid_argument("HKDF-SHA256 gives between 0 and 8160 bytes");
    Botan::HKDF hkdf(new Botan::HMAC(new Botan::SHA_256));
    QByteArray out(outputLengthBytes, Qt::Uninitialized);
    hkdf.kdf(bytesOf(out), static_cast<size_t>(out.size()), bytesOf(inputKeyMaterial),
             static_cast<size_t>(inputKeyMaterial.size()), bytesOf(salt), static_cast<size_t>(salt.size()),
             bytesOf(info), static_cast<size_t>(info.size()));
    return out;
}

QByteArray CryptoUtils::hmacSha256(const QByteArray &key, const QByteArray &data) {
    Botan::HMAC hmac(new Botan::SHA_256);
    hmac.set_key(bytesOf(key), static_cast<size_t>(key.size()));
    hmac.update(bytesOf(data), static_cast<size_t>(data.size()));
    QByteArray out(kSha256Length, Qt::Uninitialized);
    hmac.final(bytesOf(out));
    return out;
}

QCoro::Task<QByteArray> computeEncryptBytes(MediaCryptoParams params) {
    return runInBackground([params = std::move(params)] { return CryptoUtils::encryptBytes(params.bytes, params.key); });
}

QCoro::Task<QByteArray> computeDecryptBytes(MediaCryptoParams params) {
    return runInBackground([params = std::move(params)] { return CryptoUtils::decryptBytes(params.bytes, params.key); });
}

} // namespace velorin
