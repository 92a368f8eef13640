#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace velorin {

// The tag did not match, or the sealed part is shorter than a tag.
class TagMismatch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// AES in GCM mode with a 96-bit nonce, a 128-bit tag and no associated
// data, on OpenSSL. The cipher follows the key: 16, 24 or 32 bytes give
// AES-128, -192 or -256; another length throws std::invalid_argument.
// Each thread keeps one OpenSSL cipher context, keyed afresh by every call
// and freed when the thread ends: building one costs as much as sealing a
// content key.
namespace aes_gcm {

constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;

// nonce | ciphertext | tag, the nonce drawn fresh for every call from
// OpenSSL's cryptographic generator (a few hundred at a time per thread).
QByteArray seal(const QByteArray &plaintext, const QByteArray &key);
// The plaintext of a sealed blob; throws TagMismatch when it was not sealed
// under this key.
QByteArray open(const QByteArray &blob, const QByteArray &key);
// Opens the sealed file `source` into `target` (created or truncated) a
// piece at a time, so that neither is ever held whole. Throws TagMismatch
// when it was not sealed under this key, FileSystemException when a file
// cannot be read or written; the caller drops what was written then.
void openFile(const QString &source, const QString &target, const QByteArray &key);

} // namespace aes_gcm

} // namespace velorin
