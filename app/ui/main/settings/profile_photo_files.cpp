/*
 * Lets the user choose a picture and makes the files a profile photo is uploaded from. A chosen
 * picture is scaled down to a JPEG, while a rendered avatar is written byte for byte; both run
 * through runInBackground(). Each gives back the new path, or an empty one on failure, and from
 * then on the caller owns the file and must hand it to remove().
 */
#include "ui/main/settings/profile_photo_files.h"

#include "core/utils/run_in_background.h"
#include "infra/desktop/picture_folder.h"
#include "ui/components/file_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

namespace velorin {

namespace {

QString fileIn(const QString &folder, const QString &prefix, const QString &suffix) {
    return QDir(folder).filePath(prefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + suffix);
}

} // namespace

QCoro::Task<std::optional<QString>> ProfilePhotoFiles::pickPicture(QPointer<QWidget> parent) {
    QString start = PictureFolder::standardFolder();
    if (!QDir(start).exists()) start = QDir::homePath();
    const QStringList chosen = chooseExistingFiles(
        parent, {QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif)")}, false, start);
    if (chosen.isEmpty()) co_return std::nullopt;
    const QString path = chosen.constFirst();
    co_return path;
}

QCoro::Task<QString> ProfilePhotoFiles::shrinkPicked(QString source, QString cacheDir) {
    auto shrink = [source, cacheDir]() -> QString {
        QImageReader reader(source);
        // Turns the picture as its metadata asks, so the width tested below is that of the upright
        // picture.
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (image.isNull() || !QDir().mkpath(cacheDir)) return {};
        // Only ever shrinks: 4000 x 3000 becomes 1024 x 768, while a picture 800 px wide keeps its
        // size.
        if (image.width() > kMaxWidth) image = image.scaledToWidth(kMaxWidth, Qt::SmoothTransformation);
        const QString target = fileIn(cacheDir, QStringLiteral("profile_"), QStringLiteral(".jpg"));
        QSaveFile file(target);
        // QSaveFile puts the data under the target name only in commit(), so a failure at any of
        // these steps leaves no half-written picture there.
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPEG", kJpegQuality) || !file.commit()) return {};
        return target;
    };
    auto path = co_await runInBackground(std::move(shrink));
    co_return path;
}

QCoro::Task<QString> ProfilePhotoFiles::writeAvatar(QByteArray png, QString cacheDir) {
    auto write = [png, cacheDir]() -> QString {
        if (!QDir().mkpath(cacheDir)) return {};
        const QString target = fileIn(cacheDir, QStringLiteral("avatar_"), QStringLiteral(".png"));
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) return {};
        return target;
    };
    auto path = co_await runInBackground(std::move(write));
    co_return path;
}

void ProfilePhotoFiles::remove(const QString &path) {
    if (!path.isEmpty()) QFile::remove(path);
}

} // namespace velorin
