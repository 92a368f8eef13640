#pragma once

#include <QString>

namespace velorin {

// Removes installers left over from earlier updates.
class InstallerCache {
public:
    InstallerCache() = delete;

    // Deletes the files directly in `directory` (links not followed) whose
    // lower-case name begins with "velorin-setup" and ends with ".exe", or
    // begins with "velorin-update" and ends with ".apk"; answers the bytes
    // freed. Never fails: each failure is logged and the rest goes on.
    static qint64 purge(const QString &directory);

    static bool isLeftoverInstallerName(const QString &fileName);
};

} // namespace velorin
