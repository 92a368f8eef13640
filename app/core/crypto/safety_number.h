#pragma once

#include <QString>

namespace velorin {

// The number two users compare to check their identity keys: 8 groups of 4
// lowercase hex digits, the same whichever key comes first.
QString computeSafetyNumber(const QString &firstPublicKey, const QString &secondPublicKey);

} // namespace velorin
