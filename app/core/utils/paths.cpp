#include "core/utils/paths.h"

#include <QDir>
#include <QStandardPaths>

namespace velorin {

namespace {
QString ensured(const QString &dir) {
    QDir().mkpath(dir);
    return dir;
}
} // namespace

Paths::Paths(QString applicationSupportDir, QString temporaryDir, QString cacheDir)
    : m_applicationSupportDir(std::move(applicationSupportDir)), m_temporaryDir(std::move(temporaryDir)),
      m_cacheDir(std::move(cacheDir)) {}

Paths Paths::standard() {
    return Paths(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
                 QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(QStringLiteral("velorin")),
                 QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
}

QString Paths::applicationSupportDir() const {
    return ensured(m_applicationSupportDir);
}

QString Paths::temporaryDir() const {
    return ensured(m_temporaryDir);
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

QString Paths::temporaryFile(const QString &name) const {
    return QDir(temporaryDir()).filePath(name);
}

QString Paths::cacheFile(const QString &name) const {
    return QDir(cacheDir()).filePath(name);
}

} // namespace velorin
