#pragma once

#include <QString>

class QObject;

namespace velorin::test {

class RelayDirectory;

// Keeps what the relay knows (accounts, prekeys, groups, the rooms' message
// streams) in a file across runs of the relay program, as a server keeps it
// across restarts: read once when the relay takes the file on, then written
// whole, readable by its owner only, once per turn of the event loop in which
// the relay handled frames.
class RelayStateFile {
public:
    RelayStateFile(RelayDirectory &directory, QObject *context);

    // Restores the directory from `path` when the file exists and keeps it
    // there from now on; false with `error` when the file cannot be read or
    // holds no state of the relay (the directory is left as it was).
    bool keepIn(const QString &path, QString *error);
    // The relay handled a frame: the file is written once the event loop turns.
    void changed();

private:
    void write();

    RelayDirectory &m_directory;
    QObject *m_context;
    QString m_path;
    bool m_writeQueued = false;
};

} // namespace velorin::test
