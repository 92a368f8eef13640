#pragma once

#include <QString>

namespace velorin {

// Files and folders of this program that only its user may read: folders
// 0700, files 0600. A file the program makes for itself gets a random name in
// a folder no other user can enter, so nobody can read it, plant it first or
// swap it.
class PrivateFiles {
public:
    PrivateFiles() = delete;

    // Makes the folder when missing (with every missing parent) and sets it to
    // 0700; false when that failed.
    static bool ensureFolder(const QString &folder);

    // A new empty file of this call alone (0600) in `folder`: `prefix`, random
    // letters, `suffix`. The caller removes it when done with it. Raises
    // `FileSystemException` when it cannot be made.
    static QString create(const QString &folder, const QString &prefix, const QString &suffix);

    // Folders to 0700 and files to 0600 from `root` down. A symbolic link is
    // left as it is and never followed.
    static void tighten(const QString &root);

    // Removes everything inside `folder`, keeping the folder.
    static void sweep(const QString &folder);
};

} // namespace velorin
