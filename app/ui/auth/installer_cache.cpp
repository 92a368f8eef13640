/*
 * Deletes old installers from one directory and counts the bytes freed. purge() walks the entries,
 * lets isLeftoverInstallerName() decide by name alone, and logs what it could not remove.
 */
#include "ui/auth/installer_cache.h"

#include "core/utils/log.h"

#include <filesystem>
#include <system_error>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin update]";
constexpr double kBytesPerMegabyte = 1048576.0;

namespace fs = std::filesystem;

QString textOf(const fs::path &path) {
    return QString::fromStdString(path.string());
}

QString textOf(const std::error_code &error) {
    return QString::fromStdString(error.message());
}

} // namespace

bool InstallerCache::isLeftoverInstallerName(const QString &fileName) {
    // Each prefix goes with its own ending: "Velorin-Setup-2.exe" matches, "velorin-setup.apk" and
    // "velorin-setup.exe.part" do not.
    const QString name = fileName.toLower();
    return (name.startsWith(QLatin1String("velorin-setup")) && name.endsWith(QLatin1String(".exe"))) ||
           (name.startsWith(QLatin1String("velorin-update")) && name.endsWith(QLatin1String(".apk")));
}

qint64 InstallerCache::purge(const QString &directory) {
    const fs::path root(directory.toStdString());
    std::error_code error;
    // A missing path or one that is no directory gives 0 without a log line.
    if (!fs::is_directory(root, error)) return 0;
    qint64 freed = 0;
    fs::directory_iterator entries(root, error);
    // This error belongs to the walk and ends it; failures of a single entry go to entryError, so
    // the next entry still gets its turn.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry &entry = *entries;
        std::error_code entryError;
        // The entry itself, not what a link points at: a link is never a file here.
        if (!entry.is_regular_file(entryError) || entry.is_symlink(entryError)) continue;
        if (!isLeftoverInstallerName(QString::fromStdString(entry.path().filename().string()))) continue;
        // The size must be read before the file is gone. If it cannot be read, the file is kept
        // and the failure logged.
        const auto size = entry.file_size(entryError);
        if (!entryError && fs::remove(entry.path(), entryError) && !entryError) {
            freed += static_cast<qint64>(size);
            continue;
        }
        logTagged(kTag) << QStringLiteral("could not remove ") + textOf(entry.path()) + QStringLiteral(": ") +
                               textOf(entryError);
    }
    if (error)
        logTagged(kTag) << QStringLiteral("could not read ") + directory + QStringLiteral(": ") + textOf(error);
    // 52428800 bytes are logged as 50.0 MB; nothing is logged when nothing was freed.
    if (freed > 0)
        logTagged(kTag) << QStringLiteral("Freed ") + QString::number(freed / kBytesPerMegabyte, 'f', 1) +
                               QStringLiteral(" MB of old installers.");
    return freed;
}

} // namespace velorin
