#pragma once

#include <QString>

namespace velorin::banner_preview {

// How many UTF-16 units of a text the banners keep before "...".
inline constexpr int kTextLimit = 40;

// The text whole when it has at most `limit` units, else its first `limit`
// units and "..."; one unit fewer when the cut would split a character
// made of a surrogate pair.
QString cutText(const QString &text, int limit = kTextLimit);

} // namespace velorin::banner_preview
