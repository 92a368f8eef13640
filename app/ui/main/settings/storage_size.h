#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace velorin {

// How much disk space the program's data takes, as the settings drawer
// shows it.
class StorageSize {
public:
    StorageSize() = delete;

    // The bytes of every file under `folder`, links not followed; 0 when the
    // folder is missing or any entry cannot be read.
    static qint64 countBytes(const QString &folder);
    // `countBytes` on a pool thread, formatted: the folder may be large.
    static QCoro::Task<QString> measure(QString folder);

    // Below 1024 "n B"; below 1 MiB whole kibibytes "n KB"; from there
    // mebibytes with two decimals "n.nn MB", always with a point.
    static QString format(qint64 bytes);
    // Shown in red: a size in MB whose number is above 50 (a decimal comma
    // reads as a point).
    static bool isLarge(const QString &formatted);
};

} // namespace velorin
