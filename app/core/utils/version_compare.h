#pragma once

#include <QString>

namespace velorin {

// Decides whether the version published on the update server is newer than
// the running program.
class VersionCompare {
public:
    VersionCompare() = delete;

    // `remoteVersion` is the text of the server's version file ("1.4.2" or
    // "v1.4.2+57"); the dotted numbers decide, then the build numbers. A
    // remote text that is no version is never newer.
    static bool isNewer(const QString &remoteVersion, const QString &currentVersion, const QString &currentBuild);
};

} // namespace velorin
