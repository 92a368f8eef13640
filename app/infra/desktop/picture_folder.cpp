/*
 * Writes picture bytes into a folder through runInBackground and resumes the awaiting coroutine
 * with the path that was written.
 */
#include "infra/desktop/picture_folder.h"

#include "core/utils/file_system_exception.h"
#include "core/utils/run_in_background.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace velorin {

QString PictureFolder::standardFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? QDir::homePath() : pictures;
}

QCoro::Task<QString> PictureFolder::save(QByteArray bytes, QString name, QString folder) {
    auto write = [bytes, name, folder]() -> QString {
        if (!QDir().mkpath(folder)) throw FileSystemException(QStringLiteral("cannot create ") + folder);
        // Attempt 0 tries the bare name: with cat.png and cat (1).png already there, attempt 2
        // writes cat (2).png.
        for (int attempt = 0;; ++attempt) {
            const QString fileName = attempt == 0 ? name : name + QStringLiteral(" (%1)").arg(attempt);
            QFile file(QDir(folder).filePath(fileName + QStringLiteral(".png")));
            // NewOnly: an existing picture of the same name is never replaced.
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (file.write(bytes) != bytes.size() || !file.flush()) {
                    // Read before remove(), which may replace the error text; the partial file is
                    // this call's own, so it can be deleted.
                    const QString reason = file.errorString();
                    file.remove();
                    throw FileSystemException(reason);
                }
                return file.fileName();
            }
            // No file there means the open failed for another reason, which no further number
            // would cure.
            if (!file.exists()) throw FileSystemException(file.errorString());
        }
    };
    auto path = co_await runInBackground(std::move(write));
    co_return path;
}

} // namespace velorin
