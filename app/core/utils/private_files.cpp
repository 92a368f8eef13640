/*
 * Creates, restricts and empties folders through Qt's file calls, keeping no state between calls.
 * `create` goes through `ensureFolder` first, so the folder is closed to others before a file
 * appears in it. Both tree operations act on symbolic links themselves or skip them, never on
 * their targets.
 */
#include "core/utils/private_files.h"

#include "core/utils/file_system_exception.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace velorin {

namespace {

constexpr QFileDevice::Permissions kFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The bits the mode is set from; the "user" bits only say what this process may do.
constexpr QFileDevice::Permissions kOwnerAndOthers =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
    QFileDevice::ExeOther;

void restrictMode(const QFileInfo &entry) {
    if (entry.isSymLink()) return;
    const auto wanted = entry.isDir() ? kFolderMode : kFileMode;
    // Masking drops the "user" bits, which would make an entry already at 0600 look different; the
    // mode is set only where it differs.
    if ((entry.permissions() & kOwnerAndOthers) != wanted) QFile::setPermissions(entry.filePath(), wanted);
}

} // namespace

bool PrivateFiles::ensureFolder(const QString &folder) {
    // `mkpath` also succeeds for an existing folder, whose mode is then reset. Only the last
    // folder of the path gets 0700.
    return QDir().mkpath(folder) && QFile::setPermissions(folder, kFolderMode);
}

QString PrivateFiles::create(const QString &folder, const QString &prefix, const QString &suffix) {
    if (!ensureFolder(folder))
        throw FileSystemException(QStringLiteral("cannot make the private folder ") + QDir::toNativeSeparators(folder));
    QTemporaryFile file(QDir(folder).filePath(prefix + QStringLiteral("XXXXXX") + suffix));
    // The object ends with this function and would otherwise delete the file whose name is
    // returned.
    file.setAutoRemove(false);
    if (!file.open())
        throw FileSystemException(QStringLiteral("cannot make a file in ") + QDir::toNativeSeparators(folder) +
                                  QStringLiteral(": ") + file.errorString());
    return file.fileName();
}

void PrivateFiles::tighten(const QString &root) {
    const QFileInfo top(root);
    if (!top.exists() || top.isSymLink()) return;
    restrictMode(top);
    if (!top.isDir()) return;
    // Without the `FollowSymlinks` flag the iterator lists a linked folder but does not enter it.
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        restrictMode(entries.fileInfo());
    }
}

void PrivateFiles::sweep(const QString &folder) {
    QDir dir(folder);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const auto &entry : entries) {
        // A link to a folder also counts as a folder, so it is tested apart and only the link is
        // removed. A missing folder gives an empty list.
        if (entry.isDir() && !entry.isSymLink()) QDir(entry.filePath()).removeRecursively();
        else QFile::remove(entry.filePath());
    }
}

} // namespace velorin
