#pragma once

#include "core/crypto/ec_key_pair.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace velorin {

// What the background entries take: the data and the 32-byte content key.
struct MediaCryptoParams {
    QByteArray bytes;
    QByteArray key;
};

// P-256, AES-GCM, HKDF and HMAC operations on texts and bytes; any thread
// may call them. OpenSSL does the curve arithmetic, the signatures and
// AES-GCM, Botan the RFC 6979 nonces of the deterministic signatures
// (OpenSSL 3.0 has none), HKDF and HMAC; random bytes come from the kernel
// on every call. Nothing carries over between calls except the few signing
// keys kept prepared (see deterministic_signer.h) and each thread's AES-GCM
// context, keyed anew every time (see aes_gcm.h).
// Failures are `CryptoException`s worded in the UI language of the moment.
// Blobs are nonce (12) | ciphertext | tag (16), without associated data.
class CryptoUtils {
public:
    CryptoUtils() = delete;

    static QByteArray generateRandomBytes(int length);
    static QByteArray generateContentKey();
    static EcKeyPair generateKeyPair();

    // The x coordinate of d·Q, 32 bytes.
    static QByteArray rawSharedSecret(const QString &ownPrivateKey, const QString &peerPublicKey);
    // HKDF of the raw secret under the device-link label.
    static QByteArray deriveSharedKey(const QString &ownPrivateKey, const QString &peerPublicKey);
    // The key the phone and this desktop share for chat sync: both hold the
    // same identity private key.
    static QByteArray deriveSyncSessionKey(const QString &ownIdentityPrivateKey);

    // Deterministic ECDSA over the UTF-8 text, base64 of r | s.
    static QString signChallenge(const QString &text, const QString &ownPrivateKey);
    // Never throws: any problem answers false.
    static bool verifySignature(const QString &text, const QString &publicKey, const QString &signature);

    static QString encrypt(const QString &plaintext, const QByteArray &key);
    static QString decrypt(const QString &blob, const QByteArray &key);
    static QByteArray encryptBytes(const QByteArray &plaintext, const QByteArray &key);
    static QByteArray decryptBytes(const QByteArray &blob, const QByteArray &key);
    // `decryptBytes` from file to file, a piece at a time: a file sealed by
    // `encryptBytes` opens into `target` without either being held whole.
    // Raises `CryptoException` when it does not open under the key, and
    // `FileSystemException` when a file cannot be read or written; `target`
    // then holds no trustworthy bytes and is the caller's to drop.
    static void decryptFile(const QString &source, const QString &target, const QByteArray &key);

    // HKDF-SHA256; an empty salt means 32 zero bytes.
    static QByteArray hkdfSha256(const QByteArray &info, const QByteArray &inputKeyMaterial,
                                 int outputLengthBytes = 32, const QByteArray &salt = {});
    static QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
};

// `encryptBytes` and `decryptBytes` on a pool thread, for file-sized buffers;
// the record is copied there and the result copied back.
QCoro::Task<QByteArray> computeEncryptBytes(MediaCryptoParams params);
QCoro::Task<QByteArray> computeDecryptBytes(MediaCryptoParams params);

} // namespace velorin
