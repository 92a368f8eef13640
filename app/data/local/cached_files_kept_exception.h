#pragma once

#include "core/utils/file_system_exception.h"

#include <QStringList>

namespace velorin {

// Cached files that could not be deleted: they stay on disk, indexed, and
// `files` says where, so that whoever asked can name them to the user.
class CachedFilesKeptException : public FileSystemException {
public:
    CachedFilesKeptException(QString message, QStringList files)
        : FileSystemException(std::move(message)), m_files(std::move(files)) {}

    const QStringList &files() const noexcept { return m_files; }

private:
    QStringList m_files;
};

} // namespace velorin
