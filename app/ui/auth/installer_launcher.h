#pragma once

#include <QString>

#include <optional>

namespace velorin {

// Starts a downloaded installer on a system that has one. Checking who signed
// the file and opening it without a command line are the host's business;
// where the system has no installer there is no launcher at all, and the
// update dialog offers the download page instead.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;

    // None when the file is signed by the program's publisher; else why not.
    virtual std::optional<QString> verify(const QString &path) = 0;
    // None when the installer started; else the opener's message.
    virtual std::optional<QString> open(const QString &path) = 0;
};

} // namespace velorin
