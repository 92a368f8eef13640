#pragma once

#include <velorin/platform/file_opener.h>

namespace velorin::host {

// Opens files through the desktop's own handler lookup, with the path passed
// as a URL rather than through any shell; only kinds on the safe list of
// openable files.
class DesktopFileOpener : public platform::FileOpener {
public:
    bool openFile(const QString &path) override;
    bool showInFolder(const QString &path) override;
};

} // namespace velorin::host
