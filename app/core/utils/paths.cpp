#include "core/utils/paths.h"

#include "core/utils/private_files.h"

#include <QDir>
#include <QStandardPaths>

namespace velorin {

namespace {
QString ensured(const QString &dir) {
    QDir().mkpath(dir);
    return dir;
}

// The private folder inside the cache folder rather than the runtime folder:
// a download being checked may be as large as the largest media, and the
// runtime folder is a small in-memory file system.
const QString kPrivateFolderName = QStringLiteral("tmp");
} // namespace

Paths::Paths(QString applicationSupportDir, QString temporaryDir, QString cacheDir)
    : m_applicationSupportDir(std::move(applicationSupportDir)), m_temporaryDir(std::move(temporaryDir)),
      m_cacheDir(std::move(cacheDir)) {}

Paths Paths::standard() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return Paths(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
                 QDir(cache).filePath(kPrivateFolderName), cache);
}

QString Paths::applicationSupportDir() const {
    return ensured(m_applicationSupportDir);
}

QString Paths::temporaryDir() const {
    PrivateFiles::ensureFolder(m_temporaryDir);
    return m_temporaryDir;
}

QString Paths::cacheDir() const {
    return ensured(m_cacheDir);
}

QString Paths::outgoingDir() const {
    return ensured(QDir(m_cacheDir).filePath(QStringLiteral("outgoing")));
}

QString Paths::applicationSupportFile(const QString &name) const {
    return QDir(applicationSupportDir()).filePath(name);
}

QString Paths::cacheFile(const QString &name) const {
    return QDir(cacheDir()).filePath(name);
}

QString Paths::createTemporaryFile(const QString &prefix, const QString &suffix) const {
    return PrivateFiles::create(m_temporaryDir, prefix, suffix);
}

void Paths::secureAtStart() const {
    for (const auto &root : {m_applicationSupportDir, m_cacheDir, m_temporaryDir}) PrivateFiles::tighten(root);
    PrivateFiles::sweep(m_temporaryDir);
}

} // namespace velorin
