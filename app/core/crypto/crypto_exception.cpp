/*
 * Prefixes the stored message with a fixed type name, never translated.
 */
#include "core/crypto/crypto_exception.h"

namespace velorin {

QString CryptoException::toString() const {
    return QStringLiteral("CryptoException: ") + message();
}

} // namespace velorin
