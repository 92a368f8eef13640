#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace velorin {

// The desktop's picture gallery: the user's pictures folder.
class PictureFolder {
public:
    PictureFolder() = delete;

    // The user's pictures folder, or the home folder where there is none.
    static QString standardFolder();
    // Writes a PNG `bytes` as "<name>.png" in `folder` (created when
    // missing), never over an existing file: a number is added to the name
    // instead. Answers the path written; raises `FileSystemException` with
    // the reason when it cannot.
    static QCoro::Task<QString> save(QByteArray bytes, QString name, QString folder);
};

} // namespace velorin
