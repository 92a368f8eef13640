#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

// The photo files of the profile editor. They are made in the program's own
// cache folder (never the shared temporary folder) and removed by the editor
// once uploaded or dropped.
class ProfilePhotoFiles {
public:
    static constexpr int kMaxWidth = 1024;
    static constexpr int kJpegQuality = 85;

    ProfilePhotoFiles() = delete;

    // A copy of the picture at `source`, at most 1024 px wide, as a JPEG of
    // quality 85 in `cacheDir`; empty when it is no readable picture.
    static QCoro::Task<QString> shrinkPicked(QString source, QString cacheDir);
    // The avatar's PNG as "avatar_<ms since the epoch>.png" in `cacheDir`;
    // empty when it cannot be written.
    static QCoro::Task<QString> writeAvatar(QByteArray png, QString cacheDir);
    // Removes a file the editor made; an empty path does nothing.
    static void remove(const QString &path);
    // The user's choice of one picture in the file dialog (opened in the
    // pictures folder, in the program's dark theme); none when cancelled.
    static QCoro::Task<std::optional<QString>> pickPicture(QPointer<QWidget> parent);
};

} // namespace velorin
