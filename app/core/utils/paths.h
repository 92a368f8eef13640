#pragma once

#include <QString>

namespace velorin {

// Where the program keeps its files. Tests build one over a temporary folder.
class Paths {
public:
    Paths(QString applicationSupportDir, QString temporaryDir, QString cacheDir);

    // The desktop's per-user data and cache folders for this program, and its
    // private folder inside the cache folder.
    static Paths standard();

    // Each folder is created on first use.
    QString applicationSupportDir() const;
    // The program's private folder (0700) for every file it makes for itself:
    // photos shrunk for sending, edited photos, stickers, downloads being
    // checked, calendar exports. It lies in the user's own cache folder, never
    // in a folder other users share, and is emptied at start.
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
    QString cacheFile(const QString &name) const;

    // A new empty file (0600) in the private folder named `prefix`, random
    // letters and `suffix`, which no other call gets. The caller removes it
    // when done; what is left is swept at the next start. Raises
    // `FileSystemException` when it cannot be made.
    QString createTemporaryFile(const QString &prefix, const QString &suffix) const;

    // Run once at start, before anything else uses the folders: tightens
    // what an earlier version left readable to others (folders 0700, files
    // 0600) and empties the private folder, whose files belonged to the
    // earlier run.
    void secureAtStart() const;

private:
    QString m_applicationSupportDir;
    QString m_temporaryDir;
    QString m_cacheDir;
};

} // namespace velorin
