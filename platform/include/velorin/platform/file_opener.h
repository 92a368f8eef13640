#pragma once

#include <QString>

namespace velorin::platform {

// Opens a file with the program the desktop associates with its type. The
// path is handed over as a path, never spliced into a command line.
class FileOpener {
public:
    static constexpr const char *kInterfaceName = "velorin.FileOpener";
    virtual ~FileOpener() = default;

    // False when the file is missing or no program could be started.
    virtual bool openFile(const QString &path) = 0;
    // Shows the folder that holds the file in the desktop's file manager,
    // without opening the file itself. False when the folder is missing or
    // nothing could show it.
    virtual bool showInFolder(const QString &path) = 0;
};

} // namespace velorin::platform
