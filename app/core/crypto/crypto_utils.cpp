/*
 * Wraps the AES-GCM, P-256, HKDF and HMAC primitives for callers that keep keys and sealed texts
 * as base64. Key agreement feeds HKDF, whose output serves as an AES key; texts and bytes then go
 * through sealBlob() and openBlob(), which share the nonce, ciphertext, tag layout. The
 * encrypting, decrypting and key-deriving methods turn failures of the primitives into
 * CryptoException with a localised prefix and the primitive's own cause. The random, HKDF and HMAC
 * helpers let theirs through, and verifySignature() answers false instead.
 */
#include "core/crypto/crypto_utils.h"

#include "core/crypto/aes_gcm.h"
#include "core/crypto/crypto_exception.h"
#include "core/crypto/deterministic_signer.h"
#include "core/crypto/os_random.h"
#include "core/crypto/p256.h"
#include "core/crypto/strict_codec.h"
#include "core/utils/file_system_exception.h"
#include "core/utils/run_in_background.h"
#include "l10n/app_strings.h"

#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/hkdf.h>
#include <botan/hmac.h>
#include <botan/hmac_drbg.h>
#include <botan/sha2_32.h>

#include <stdexcept>

namespace velorin {

namespace {

constexpr int kSha256Length = 32;
// HKDF numbers its output blocks with a single byte, so it can give at most 255 blocks of 32
// bytes, 8160 in all.
constexpr int kMaxHkdfOutput = 255 * kSha256Length;

// The failures of one decrypting operation, worded when they happen.
struct OpenMessages {
    // Pointers to functions, so that a successful opening never looks up a text.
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

// Built once on first use and shared by all threads; C++ guarantees that the static is initialised
// only once.
const Botan::EC_Group &curve() {
    static const Botan::EC_Group group("secp256r1");
    return group;
}

// The label is part of the derivation: changing one byte changes every key derived with it, and
// data sealed under the old keys no longer opens. The sync label differs so that the two purposes
// never share a key, even for equal input.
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

// A generator of its own for every key pair, seeded from the system source.
std::unique_ptr<Botan::RandomNumberGenerator> secureRandom() {
    // Built without an underlying source, this generator cannot seed or reseed itself, so it must
    // be given its seed before the first draw.
    auto generator = std::make_unique<Botan::HMAC_DRBG>(std::make_unique<Botan::HMAC>(new Botan::SHA_256));
    Botan::secure_vector<uint8_t> seed(32);
    fillFromOsRandom(seed.data(), seed.size());
    generator->initialize_with(seed.data(), seed.size());
    return generator;
}

// Reads a peer's public key text in any SEC 1 form. Throws
// std::invalid_argument for a text that is not such an encoding at all;
// answers none for an encoding of no valid point.
std::optional<P256Point> decodePeerPublicKey(const QString &text) {
    // A text that is not base64 throws while a bad point gives none, which lets agree() word the
    // two cases differently.
    const auto bytes = decodeBase64Strict(text);
    if (!bytes) throw std::invalid_argument("the public key is not base64 text");
    return P256Point::decode(*bytes);
}

QByteArray sealBlob(const QByteArray &plaintext, const QByteArray &key) {
    return aes_gcm::seal(plaintext, key);
}

QByteArray openBlob(const QByteArray &blob, const QByteArray &key, const OpenMessages &messages) {
    // Catches blobs of 12 bytes or fewer. With a valid key, 13 to 27 bytes pass this check but
    // leave less than a whole tag after the nonce, so they are reported as a tag failure. The
    // shortest blob that can open has 28 bytes and holds an empty plaintext.
    if (blob.size() <= aes_gcm::kNonceLength) throw CryptoException(tooShortMessage());
    try {
        // TagMismatch is itself a std::exception, so its handler has to come first or a wrong key
        // would be reported as a general failure.
        return aes_gcm::open(blob, key);
    } catch (const TagMismatch &error) {
        throw CryptoException(messages.tagFailed() + causeOf(error));
    } catch (const std::exception &error) {
        throw CryptoException(messages.otherFailure() + causeOf(error));
    }
}

QByteArray agree(const QString &ownPrivateKey, const QString &peerPublicKey) {
    try {
        const P256Scalar d = P256Scalar::fromKeyText(ownPrivateKey);
        const auto peer = decodePeerPublicKey(peerPublicKey);
        if (!peer) throw CryptoException(invalidPeerKey());
        return d.sharedX(*peer);
    } catch (const CryptoException &) {
        // Already worded for the user, so it goes on without the shared key prefix.
        throw;
    } catch (const std::exception &error) {
        throw CryptoException(sharedKeyFailed() + causeOf(error));
    }
}

} // namespace

QByteArray CryptoUtils::generateRandomBytes(int length) {
    // Has to come before the cast to size_t, which would turn -1 into an enormous count. Zero is
    // allowed and gives an empty array.
    if (length < 0) throw std::invalid_argument("a random byte count cannot be negative");
    QByteArray out(length, Qt::Uninitialized);
    fillFromOsRandom(out.data(), static_cast<size_t>(length));
    return out;
}

QByteArray CryptoUtils::generateContentKey() {
    // The length selects the cipher: a key of 32 bytes makes aes_gcm use AES-256.
    return generateRandomBytes(32);
}

EcKeyPair CryptoUtils::generateKeyPair() {
    const auto generator = secureRandom();
    // encode_1363 pads with leading zeros to the full scalar length. Without that, a scalar whose
    // top byte happens to be zero would come out a byte short.
    const auto drawn = Botan::BigInt::encode_1363(curve().random_scalar(*generator), P256Scalar::kLength);
    const P256Scalar d = P256Scalar::fromBytes(QByteArray(reinterpret_cast<const char *>(drawn.data()),
                                                          static_cast<qsizetype>(drawn.size())));
    // The public key goes first and the private key second. The public text covers 65 bytes, a
    // marker byte and two coordinates of 32, which makes 88 base64 characters.
    return EcKeyPair{QString::fromLatin1(d.publicPoint().uncompressed().toBase64()),
                     QString::fromLatin1(d.toBytes().toBase64())};
}

// Gives the bare x coordinate of the agreed point. It has not been through HKDF, so use
// deriveSharedKey() where an AES key is wanted.
QByteArray CryptoUtils::rawSharedSecret(const QString &ownPrivateKey, const QString &peerPublicKey) {
    return agree(ownPrivateKey, peerPublicKey);
}

QByteArray CryptoUtils::deriveSharedKey(const QString &ownPrivateKey, const QString &peerPublicKey) {
    // Stands outside the try because agree() already words its own failures. Both sides reach the
    // same secret, each from its own private key and the other's public one, and so the same AES
    // key.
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
        // HKDF would accept empty input and give the same key to everyone who had none, so an
        // empty key has to stop here.
        if (bytes->isEmpty())
            throw CryptoException(
                appStrings().tr2(QStringLiteral("The private key is empty."), QStringLiteral("Prázdný privátní klíč.")));
        // No peer takes part: the decoded private key is itself the input, so every device that
        // holds the same identity key derives the same sync key.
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
        // The signature covers the UTF-8 bytes, and verifySignature() must encode the text the
        // same way to match.
        return QString::fromLatin1(signDeterministically(ownPrivateKey, text.toUtf8()).toBase64());
    } catch (const std::exception &error) {
        throw CryptoException(encryptionFailed() + causeOf(error));
    }
}

bool CryptoUtils::verifySignature(const QString &text, const QString &publicKey, const QString &signature) {
    try {
        const auto signatureBytes = decodeBase64Strict(signature);
        // Expects two 32-byte numbers side by side, 64 bytes in all; a DER-wrapped signature has
        // another length and is refused.
        if (!signatureBytes || signatureBytes->size() != 2 * P256Scalar::kLength) return false;
        const auto point = decodePeerPublicKey(publicKey);
        return point && point->verifies(text.toUtf8(), *signatureBytes);
    } catch (...) {
        // The peer supplies both key and signature, so malformed input counts as a failed check.
        // This also takes in the exception decodePeerPublicKey() throws for a key that is not
        // base64.
        return false;
    }
}

QString CryptoUtils::encrypt(const QString &plaintext, const QByteArray &key) {
    try {
        // Every call draws a fresh nonce, so equal texts give different results. Two bytes of text
        // become 12 + 2 + 16 = 30 bytes, or 40 base64 characters.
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
    // Failures in here arrive as CryptoException with the text wording, so no further handler is
    // needed around it.
    const QByteArray plain = openBlob(*bytes, key, OpenMessages{textTagFailed, textDecryptionFailed});
    // The tag has matched by now, so a failure means that the sealed content was not text. It is
    // refused rather than shown with replacement characters.
    auto text = decodeUtf8Strict(plain);
    if (!text) throw CryptoException(textDecryptionFailed() + QStringLiteral("the plaintext is not valid UTF-8"));
    return *text;
}

QByteArray CryptoUtils::encryptBytes(const QByteArray &plaintext, const QByteArray &key) {
    try {
        // The result is the raw blob without base64, 28 bytes longer than the input;
        // decryptBytes() takes it in the same form.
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

void CryptoUtils::decryptFile(const QString &source, const QString &target, const QByteArray &key) {
    try {
        // The tag stands at the end of the file, so plaintext is written to the target before it
        // can be checked. After any exception the caller must discard the target, as nothing here
        // removes it.
        aes_gcm::openFile(source, target, key);
    } catch (const TagMismatch &error) {
        throw CryptoException(fileTagFailed() + causeOf(error));
    } catch (const FileSystemException &) {
        // Keeps its type, so a caller can tell a disk problem from a wrong key or damaged data.
        throw;
    } catch (const std::exception &error) {
        throw CryptoException(fileDecryptionFailed() + causeOf(error));
    }
}

QByteArray CryptoUtils::hkdfSha256(const QByteArray &info, const QByteArray &inputKeyMaterial, int outputLengthBytes,
                                   const QByteArray &salt) {
    // Checked before the array is allocated. It throws std::invalid_argument, not CryptoException,
    // so direct callers must expect that type; the key-deriving methods above convert it.
    if (outputLengthBytes < 0 || outputLengthBytes > kMaxHkdfOutput)
        throw std::invalid_argument("HKDF-SHA256 gives between 0 and 8160 bytes");
    // Each Botan object takes ownership of the raw pointer it is given, so none of these is
    // deleted here.
    Botan::HKDF hkdf(new Botan::HMAC(new Botan::SHA_256));
    QByteArray out(outputLengthBytes, Qt::Uninitialized);
    hkdf.kdf(bytesOf(out), static_cast<size_t>(out.size()), bytesOf(inputKeyMaterial),
             static_cast<size_t>(inputKeyMaterial.size()), bytesOf(salt), static_cast<size_t>(salt.size()),
             bytesOf(info), static_cast<size_t>(info.size()));
    return out;
}

QByteArray CryptoUtils::hmacSha256(const QByteArray &key, const QByteArray &data) {
    Botan::HMAC hmac(new Botan::SHA_256);
    // The key has to be set before any data goes in; Botan throws otherwise.
    hmac.set_key(bytesOf(key), static_cast<size_t>(key.size()));
    hmac.update(bytesOf(data), static_cast<size_t>(data.size()));
    // final() writes the whole 32-byte digest without knowing the size of the buffer, so the array
    // must have that length beforehand.
    QByteArray out(kSha256Length, Qt::Uninitialized);
    hmac.final(bytesOf(out));
    return out;
}

QCoro::Task<QByteArray> computeEncryptBytes(MediaCryptoParams params) {
    // The bytes and the key move into the lambda, so the work owns them and does not depend on the
    // caller's variables staying alive.
    return runInBackground([params = std::move(params)] { return CryptoUtils::encryptBytes(params.bytes, params.key); });
}

QCoro::Task<QByteArray> computeDecryptBytes(MediaCryptoParams params) {
    return runInBackground([params = std::move(params)] { return CryptoUtils::decryptBytes(params.bytes, params.key); });
}

} // namespace velorin
