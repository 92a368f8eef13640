#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velorin {

// The content key a message row keeps as base64 text: none when the row has
// none, an empty one, or one that is not base64.
std::optional<QByteArray> contentKeyOf(const std::optional<QString> &storedKey);

} // namespace velorin
