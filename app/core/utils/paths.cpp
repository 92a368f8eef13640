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

Paths::Paths(QString applicationSupportDir, QString temporaryDir)
    : m_applicationSupportDir(std::move(applicationSupportDir)), m_temporaryDir(std::move(temporaryDir)) {}

Paths Paths::standard() {
    return Paths(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
                 QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(QStringLiteral("velorin")));
}

QString Paths::applicationSupportDir() const {
    return ensured(m_applicationSupportDir);
}

QString Paths::temporaryDir() const {
    return ensured(m_temporaryDir);
}

QString Paths::applicationSupportFile(const QString &name) const {
    return QDir(applicationSupportDir()).filePath(name);
}

QString Paths::temporaryFile(const QString &name) const {
    return QDir(temporaryDir()).filePath(name);
}

} // namespace velorin
