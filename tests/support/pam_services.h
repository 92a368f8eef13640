#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace velorin::test {

// A PAM of the test's own, read through a preloaded pam_wrapper: service
// files in a folder of the test's, each checking the password of the user
// running the test with pam_matrix against a file that holds one password.
class TestPamServices {
public:
    explicit TestPamServices(QString password);

    // A service file `name` that accepts the password.
    void addService(const QString &name);
    QString folder() const { return m_folder.path(); }
    // Points this process's preloaded pam_wrapper at the folder.
    void useInThisProcess() const;

    static QString currentUserName();

private:
    void writePasswords() const;

    QTemporaryDir m_folder;
    QTemporaryDir m_passwordFolder;
    QString m_password;
    QStringList m_services;
};

} // namespace velorin::test
