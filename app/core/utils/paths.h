#pragma once

#include <QString>

namespace velorin {

// Where the program keeps its files. Tests build one over a temporary folder.
class Paths {
public:
    Paths(QString applicationSupportDir, QString temporaryDir, QString cacheDir);

    // The desktop's per-user data, temporary and cache folders for this program.
    static Paths standard();

    // Each folder is created on first use.
    QString applicationSupportDir() const;
    QString temporaryDir() const;
    // The user's own cache folder of this program: for files the program
    // makes again at will, where no other user can plant one (unlike the
    // shared temporary folder).
    QString cacheDir() const;
    // Files the program makes to send (edited photos, stickers, voice notes)
    // wait here, in the user's own cache folder, until the media outbox has
    // sent them; the outbox clears what no task needs any more.
    QString outgoingDir() const;
    QString applicationSupportFile(const QString &name) const;
    QString temporaryFile(const QString &name) const;
    QString cacheFile(const QString &name) const;

private:
    QString m_applicationSupportDir;
    QString m_temporaryDir;
    QString m_cacheDir;
};

} // namespace velorin
