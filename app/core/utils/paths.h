#pragma once

#include <QString>

namespace velorin {

// Where the program keeps its files. Tests build one over a temporary folder.
class Paths {
public:
    Paths(QString applicationSupportDir, QString temporaryDir);

    // The desktop's per-user data folder and temporary folder for this program.
    static Paths standard();

    // Each folder is created on first use.
    QString applicationSupportDir() const;
    QString temporaryDir() const;
    QString applicationSupportFile(const QString &name) const;
    QString temporaryFile(const QString &name) const;

private:
    QString m_applicationSupportDir;
    QString m_temporaryDir;
};

} // namespace velorin
