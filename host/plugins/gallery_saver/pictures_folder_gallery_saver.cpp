/*
 * Copies a picture into a folder under a fresh, time-stamped name. The saver fixes the name's stem
 * on the calling thread, a pool thread does the copying, and a promise carries the outcome back to
 * the waiting coroutine. Throughout, an empty optional means success and a string is the error
 * text.
 */
#include "plugins/gallery_saver/pictures_folder_gallery_saver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <memory>

namespace velorin::host {

namespace {

constexpr qint64 kChunk = 1024 * 1024;
// Enough numbered names for any burst of saves within one second.
constexpr int kMaxNameTries = 1000;

// The cache may keep a file without a telling suffix: the picture's own
// format names it then.
QString extensionOf(const QString &path) {
    // A suffix is taken as it stands, in lower case, so "a.JPEG" gives "jpeg"; only a name without
    // one has its content examined, where JPEG data gives "jpg" and unrecognised data "bin".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (!suffix.isEmpty()) return suffix;
    const QByteArray format = QImageReader::imageFormat(path).toLower();
    if (format == "jpeg") return QStringLiteral("jpg");
    if (!format.isEmpty()) return QString::fromLatin1(format);
    return QStringLiteral("bin");
}

// Opens a name nobody has yet: creating with NewOnly cannot overwrite a file
// that appeared between the check and the write.
std::optional<QString> openFreeName(QFile &target, const QDir &folder, const QString &stem, const QString &extension) {
    for (int number = 1; number <= kMaxNameTries; ++number) {
        const QString name = number == 1 ? QStringLiteral("%1.%2").arg(stem, extension)
                                         : QStringLiteral("%1_%2.%3").arg(stem).arg(number).arg(extension);
        target.setFileName(folder.filePath(name));
        if (target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return std::nullopt;
        // The open failed. If the file exists, the name is taken and the next is tried: stem.jpg,
        // stem_2.jpg, stem_3.jpg. If it does not, the cause is another, such as a folder that
        // cannot be written, and more names would not help.
        if (!target.exists()) return target.errorString();
    }
    return QStringLiteral("no free file name in %1").arg(folder.path());
}

std::optional<QString> copyInto(const QString &source, const QString &folderPath, const QString &stem) {
    // The source is opened first, so an unreadable one leaves neither a new folder nor an empty
    // file behind.
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read %1: %2").arg(source, input.errorString());
    if (!QDir().mkpath(folderPath)) return QStringLiteral("cannot create the folder %1").arg(folderPath);
    QFile target;
    if (auto error = openFreeName(target, QDir(folderPath), stem, extensionOf(source))) return error;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunk);
        if (chunk.isEmpty() && input.error() != QFileDevice::NoError) {
            target.remove();
            return QStringLiteral("cannot read %1: %2").arg(source, input.errorString());
        }
        if (target.write(chunk) != chunk.size()) {
            // Read before the removal, which clears the file's error when it succeeds.
            const QString error = target.errorString();
            target.remove();
            return QStringLiteral("cannot write %1: %2").arg(target.fileName(), error);
        }
    }
    // QFile buffers writes, so a full disk may show only here; the partial copy is then removed as
    // above.
    if (!target.flush()) {
        const QString error = target.errorString();
        target.remove();
        return QStringLiteral("cannot write %1: %2").arg(target.fileName(), error);
    }
    return std::nullopt;
}

} // namespace

PicturesFolderGallerySaver::PicturesFolderGallerySaver()
    : PicturesFolderGallerySaver(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                 [] { return QDateTime::currentDateTime(); }) {}

PicturesFolderGallerySaver::PicturesFolderGallerySaver(QString folder, std::function<QDateTime()> now)
    : m_folder(std::move(folder)), m_now(std::move(now)) {}

QCoro::Task<std::optional<QString>> PicturesFolderGallerySaver::saveImage(QString path) {
    if (m_folder.isEmpty()) co_return QStringLiteral("this system names no pictures folder");
    const QString stem = QStringLiteral("Velorin_") + m_now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // Shared because the pool takes a copyable callable and QPromise can only be moved. The
    // closure holds copies and no pointer to the saver, so the worker does not depend on the
    // saver's lifetime.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    auto copy = [promise, path, folder = m_folder, stem] {
        promise->start();
        promise->addResult(copyInto(path, folder, stem));
        promise->finish();
    };
    QThreadPool::globalInstance()->start(copy);
    auto result = co_await future;
    co_return result;
}

} // namespace velorin::host
