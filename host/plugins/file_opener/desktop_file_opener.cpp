/*
 * Hands local files and folders to the desktop as file URLs, after checking that they exist and,
 * for files, that the name is of an openable kind.
 */
#include "plugins/file_opener/desktop_file_opener.h"

#include <velorin/platform/openable_files.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace velorin::host {

bool DesktopFileOpener::openFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.isFile() || !platform::isOpenableFileName(info.fileName().toStdString())) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool DesktopFileOpener::showInFolder(const QString &path) {
    // The file itself need not exist: for /a/b/c.txt only /a/b is checked and opened.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absoluteFilePath()));
}

} // namespace velorin::host
