/*
 * Builds a PAM setup in temporary folders: one service file for each added name, all pointing at a
 * shared password file that admits the current user. `useInThisProcess` directs pam_wrapper to the
 * service folder through the environment.
 */
#include "support/pam_services.h"

#include "support/build_paths.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace velorin::test {

TestPamServices::TestPamServices(QString password) : m_password(std::move(password)) {
    writePasswords();
}

void TestPamServices::addService(const QString &name) {
    m_services.append(name);
    // The password file lists users per service, so it is rewritten to include the new name.
    writePasswords();
    QFile service(QDir(m_folder.path()).filePath(name));
    if (!service.open(QIODevice::WriteOnly)) return;
    const QString passwords = QDir(m_passwordFolder.path()).filePath(QStringLiteral("passdb"));
    service.write(QStringLiteral("auth required %1 passdb=%2\n").arg(pamMatrixModule(), passwords).toUtf8());
}

void TestPamServices::useInThisProcess() const {
    qputenv("PAM_WRAPPER_SERVICE_DIR", m_folder.path().toUtf8());
}

QString TestPamServices::currentUserName() {
    const passwd *entry = getpwuid(getuid());
    // A user id without a passwd entry gives an empty name.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

void TestPamServices::writePasswords() const {
    QFile passwords(QDir(m_passwordFolder.path()).filePath(QStringLiteral("passdb")));
    // WriteOnly truncates the file, so each call writes the full list again. User "tester" with
    // password "pw" and service "login" gives the line "tester:pw:login".
    if (!passwords.open(QIODevice::WriteOnly)) return;
    for (const QString &service : m_services)
        passwords.write(QStringLiteral("%1:%2:%3\n").arg(currentUserName(), m_password, service).toUtf8());
}

} // namespace velorin::test
