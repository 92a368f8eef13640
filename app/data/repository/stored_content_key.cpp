/*
 * Turns the stored text into key bytes, with an empty text treated as no key.
 */
#include "data/repository/stored_content_key.h"

#include "core/crypto/strict_codec.h"

namespace velorin {

std::optional<QByteArray> contentKeyOf(const std::optional<QString> &storedKey) {
    if (!storedKey || storedKey->isEmpty()) return std::nullopt;
    return decodeBase64Strict(*storedKey);
}

} // namespace velorin
