/*
 * Splits a version text at its last "+": "1.4+2+7" gives version "1.4+2" and build "7".
 */
#include "core/utils/package_info.h"

namespace velorin {

PackageInfo PackageInfo::fromText(const QString &text) {
    const QString trimmed = text.trimmed();
    const qsizetype plus = trimmed.lastIndexOf(QLatin1Char('+'));
    if (plus < 0) return PackageInfo{trimmed, QString()};
    return PackageInfo{trimmed.left(plus), trimmed.mid(plus + 1)};
}

} // namespace velorin
