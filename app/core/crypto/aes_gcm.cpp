#include "core/crypto/aes_gcm.h"

#include "core/crypto/openssl_handles.h"

#include "core/utils/file_system_exception.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

namespace velorin::aes_gcm {

namespace {

using openssl::check;
using openssl::own;

// OpenSSL takes lengths as int: longer buffers go through in pieces.
constexpr qsizetype kMaxPiece = 1 << 30;

EVP_CIPHER *fetch(const char *name) {
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    check(cipher != nullptr, "loading AES-GCM");
    return cipher;
}

// Fetched once: an implicit fetch on every call costs more than sealing a
// content key.
const EVP_CIPHER *cipherFor(const QByteArray &key) {
    static const EVP_CIPHER *const aes128 = fetch("AES-128-GCM");
    static const EVP_CIPHER *const aes192 = fetch("AES-192-GCM");
    static const EVP_CIPHER *const aes256 = fetch("AES-256-GCM");
    switch (key.size()) {
    case 16: return aes128;
    case 24: return aes192;
    case 32: return aes256;
    default: throw std::invalid_argument("an AES key must be 16, 24 or 32 bytes, not " + std::to_string(key.size()));
    }
}

const unsigned char *bytesOf(const QByteArray &bytes) {
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

unsigned char *bytesOf(QByteArray &bytes) {
    return reinterpret_cast<unsigned char *>(bytes.data());
}

// The thread's context, keyed with the cipher, key and nonce of this call.
// The cipher of the last call is taken as it stands, which keeps OpenSSL's
// state for it; a call that failed part-way leaves nothing behind that the
// next key and nonce do not replace.
class ThreadCipher {
public:
    EVP_CIPHER_CTX *start(const EVP_CIPHER *cipher, const QByteArray &key, const unsigned char *nonce, int encrypt) {
        if (!m_context) m_context = own(EVP_CIPHER_CTX_new());
        const EVP_CIPHER *changed = cipher == m_cipher ? nullptr : cipher;
        m_cipher = nullptr;
        check(EVP_CipherInit_ex2(m_context.get(), changed, bytesOf(key), nonce, encrypt, nullptr) == 1,
              "starting AES-GCM");
        m_cipher = cipher;
        return m_context.get();
    }

private:
    openssl::Owned<EVP_CIPHER_CTX> m_context;
    const EVP_CIPHER *m_cipher = nullptr;
};

EVP_CIPHER_CTX *startOnThisThread(const EVP_CIPHER *cipher, const QByteArray &key, const unsigned char *nonce,
                                  int encrypt) {
    thread_local ThreadCipher threadCipher;
    return threadCipher.start(cipher, key, nonce, encrypt);
}

// Runs `length` bytes from `in` to `out` through the cipher; GCM writes as
// much as it reads.
void crypt(EVP_CIPHER_CTX *context, unsigned char *out, const unsigned char *in, qsizetype length) {
    for (qsizetype done = 0; done < length;) {
        const int piece = static_cast<int>(std::min(length - done, kMaxPiece));
        int written = 0;
        check(EVP_CipherUpdate(context, out + done, &written, in + done, piece) == 1 && written == piece,
              "AES-GCM");
        done += piece;
    }
}

// Nonces drawn from OpenSSL's generator a few hundred at a time: each draw
// asks the system for the process id (its fork check), which cost more than
// sealing a short message. A forked child throws the bytes it inherited
// away, so it never seals with a nonce its parent uses too.
class ThreadNonces {
public:
    void next(unsigned char *nonce) {
        const unsigned forks = forkCount().load(std::memory_order_relaxed);
        if (m_used == m_bytes.size() || m_forks != forks) {
            check(RAND_bytes(m_bytes.data(), int(m_bytes.size())) == 1, "drawing GCM nonces");
            m_used = 0;
            m_forks = forks;
        }
        std::memcpy(nonce, m_bytes.data() + m_used, kNonceLength);
        // Spent bytes are not kept where a later fault could read them back.
        std::memset(m_bytes.data() + m_used, 0, kNonceLength);
        m_used += kNonceLength;
    }

private:
    static std::atomic<unsigned> &forkCount() {
        static std::atomic<unsigned> count{0};
        static const int watched = pthread_atfork(nullptr, nullptr, [] { count.fetch_add(1); });
        (void)watched;
        return count;
    }

    std::array<unsigned char, 256 * kNonceLength> m_bytes{};
    std::size_t m_used = m_bytes.size();
    unsigned m_forks = 0;
};

void drawNonce(unsigned char *nonce) {
    thread_local ThreadNonces nonces;
    nonces.next(nonce);
}

} // namespace

QByteArray seal(const QByteArray &plaintext, const QByteArray &key) {
    const openssl::ErrorScope errors;
    const EVP_CIPHER *cipher = cipherFor(key);
    const qsizetype length = plaintext.size();
    QByteArray blob(kNonceLength + length + kTagLength, Qt::Uninitialized);
    unsigned char *nonce = bytesOf(blob);
    drawNonce(nonce);
    unsigned char *body = nonce + kNonceLength;

    EVP_CIPHER_CTX *context = startOnThisThread(cipher, key, nonce, 1);
    crypt(context, body, bytesOf(plaintext), length);
    int written = 0;
    check(EVP_EncryptFinal_ex(context, body + length, &written) == 1 && written == 0, "finishing AES-GCM");
    check(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, kTagLength, body + length) == 1,
          "reading the GCM tag");
    return blob;
}

QByteArray open(const QByteArray &blob, const QByteArray &key) {
    const openssl::ErrorScope errors;
    const EVP_CIPHER *cipher = cipherFor(key);
    const qsizetype sealedLength = blob.size() - kNonceLength;
    if (sealedLength < kTagLength) throw TagMismatch("the data is shorter than the 16-byte tag");
    const qsizetype length = sealedLength - kTagLength;
    QByteArray plaintext(length, Qt::Uninitialized);
    const unsigned char *body = bytesOf(blob) + kNonceLength;

    EVP_CIPHER_CTX *context = startOnThisThread(cipher, key, bytesOf(blob), 0);
    crypt(context, bytesOf(plaintext), body, length);
    // OpenSSL only reads the expected tag here.
    check(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, kTagLength, const_cast<unsigned char *>(body + length)) ==
              1,
          "setting the GCM tag");
    int written = 0;
    if (EVP_DecryptFinal_ex(context, bytesOf(plaintext) + length, &written) != 1)
        throw TagMismatch("the GCM tag does not match");
    return plaintext;
}

void openFile(const QString &source, const QString &target, const QByteArray &key) {
    const openssl::ErrorScope errors;
    const EVP_CIPHER *cipher = cipherFor(key);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw FileSystemException(QStringLiteral("cannot read the sealed file: ") + in.errorString());
    const qint64 length = in.size() - kNonceLength - kTagLength;
    if (length < 0) throw TagMismatch("the data is shorter than the nonce and the 16-byte tag");
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemException(QStringLiteral("cannot write the opened file: ") + out.errorString());
    const QByteArray nonce = in.read(kNonceLength);
    if (nonce.size() != kNonceLength) throw FileSystemException(QStringLiteral("cannot read the sealed file"));

    EVP_CIPHER_CTX *context = startOnThisThread(cipher, key, bytesOf(nonce), 0);
    constexpr qint64 kPiece = 1 << 20;
    QByteArray sealedPiece;
    QByteArray plainPiece(kPiece, Qt::Uninitialized);
    for (qint64 done = 0; done < length;) {
        sealedPiece = in.read(std::min(kPiece, length - done));
        if (sealedPiece.isEmpty()) throw FileSystemException(QStringLiteral("the sealed file ended early"));
        crypt(context, bytesOf(plainPiece), bytesOf(sealedPiece), sealedPiece.size());
        if (out.write(plainPiece.constData(), sealedPiece.size()) != sealedPiece.size())
            throw FileSystemException(QStringLiteral("cannot write the opened file: ") + out.errorString());
        done += sealedPiece.size();
    }
    QByteArray tag = in.read(kTagLength);
    if (tag.size() != kTagLength) throw FileSystemException(QStringLiteral("cannot read the tag of the sealed file"));
    check(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, kTagLength, bytesOf(tag)) == 1, "setting the GCM tag");
    int written = 0;
    if (EVP_DecryptFinal_ex(context, bytesOf(plainPiece), &written) != 1) throw TagMismatch("the GCM tag does not match");
    if (!out.flush()) throw FileSystemException(QStringLiteral("cannot write the opened file: ") + out.errorString());
}

} // namespace velorin::aes_gcm
