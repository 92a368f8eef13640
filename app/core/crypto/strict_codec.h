#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velorin {

// Standard base64 with padding and nothing else: no whitespace, no URL
// alphabet, no missing "=" fill. None when the text is not exactly that.
std::optional<QByteArray> decodeBase64Strict(const QString &text);

// UTF-8 that holds no malformed sequence; a leading byte-order mark is kept
// as a character. None when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes);

} // namespace velorin
