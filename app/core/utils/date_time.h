#pragma once

#include <QDateTime>

#include <optional>

namespace velorin {

// Same instant and the same kind of time (local or UTC). QDateTime's own
// equality looks at the instant only, but a value that reads back as local
// must not pass for one that was written as UTC.
bool sameDateTime(const QDateTime &a, const QDateTime &b);
bool sameDateTime(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b);

} // namespace velorin
