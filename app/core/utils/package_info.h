#pragma once

#include <QString>

namespace velorin {

// The program's version as its package states it: "1.4.2+142" is version
// 1.4.2, build 142. The host names the program's version in that one text,
// which the settings show as it stands and the update check reads the
// version and the build from.
struct PackageInfo {
    QString version;
    QString buildNumber;

    // A text without "+" is all version, with no build.
    static PackageInfo fromText(const QString &text);
};

} // namespace velorin
