#pragma once

#include <QByteArray>
#include <QString>

namespace velorin {

// ECDSA on P-256 over SHA-256 with the nonce derived as RFC 6979 gives it,
// so the same key and message always give the same r | s (32 bytes each).
// Throws std::invalid_argument for a key text that is no valid private key.
//
// Preparing a key costs more than a signature, so the few keys this device
// signs with stay prepared, keyed by a digest of their text (the cache keeps
// no copy of it), at most a handful and the least recently used dropped
// first. Nothing about the cached keys is ever logged.
QByteArray signDeterministically(const QString &privateKeyText, const QByteArray &message);

// The same over a SHA-256 digest already made; throws std::invalid_argument
// for a digest that is not 32 bytes.
QByteArray signDigestDeterministically(const QString &privateKeyText, const QByteArray &digest);

} // namespace velorin
