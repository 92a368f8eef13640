/*
 * Adds up the bytes under a folder and turns the sum into the text the drawer shows. `measure`
 * chains the two halves, counting on a pool thread and formatting after the await, while `isLarge`
 * reads such a text back.
 */
#include "ui/main/settings/storage_size.h"

#include "core/utils/run_in_background.h"

#include <QDirIterator>
#include <QFileInfo>

#include <cmath>

namespace velorin {

namespace {
constexpr qint64 kKibibyte = 1024;
constexpr qint64 kMebibyte = 1024 * 1024;
constexpr double kLargeMegabytes = 50;
} // namespace

qint64 StorageSize::countBytes(const QString &folder) {
    const QFileInfo root(folder);
    if (!root.isDir() || !root.isReadable()) return 0;
    qint64 total = 0;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        // Checked before readability, since a link whose target is gone would otherwise turn the
        // whole total into 0.
        if (entry.isSymLink()) continue;
        if (!entry.isReadable()) return 0;
        if (entry.isFile()) total += entry.size();
    }
    return total;
}

QCoro::Task<QString> StorageSize::measure(QString folder) {
    auto count = [folder] { return countBytes(folder); };
    auto bytes = co_await runInBackground(std::move(count));
    co_return format(bytes);
}

QString StorageSize::format(qint64 bytes) {
    if (bytes < kKibibyte) return QString::number(bytes) + QStringLiteral(" B");
    // Rounded to the nearest whole, halves up: 1536 bytes give "2 KB".
    if (bytes < kMebibyte)
        return QString::number(std::llround(double(bytes) / kKibibyte)) + QStringLiteral(" KB");
    return QString::number(double(bytes) / kMebibyte, 'f', 2) + QStringLiteral(" MB");
}

bool StorageSize::isLarge(const QString &formatted) {
    if (!formatted.contains(QStringLiteral("MB"))) return false;
    // Takes the part before the space, so "50.01 MB" counts as large and "50.00 MB" does not.
    QString number = formatted.section(QLatin1Char(' '), 0, 0);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && value > kLargeMegabytes;
}

} // namespace velorin
