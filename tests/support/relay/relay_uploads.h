#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velorin::test {

// The files the relay stores, by name, in the order they arrived; kept in a
// folder too once told to, as a server keeps them across restarts.
class RelayUploads {
public:
    struct File {
        QString name;
        QByteArray data;
    };

    // Keeps every file from now on in `folder` as well (made when missing,
    // readable by its owner only) and serves those a relay kept there
    // before; fresh names count on after the highest kept one, so an address
    // handed out earlier never names a newer file. False with `error` when
    // the folder cannot be made or read.
    bool keepIn(const QString &folder, QString *error);
    // Stores an uploaded file under a fresh name that keeps the extension of
    // `originalName` when it is a plain one; answers the name.
    QString store(const QString &originalName, QByteArray data);
    // Stores a file under exactly this name, replacing one of that name.
    void put(const QString &name, QByteArray data);
    std::optional<QByteArray> find(const QString &name) const;
    // The files stored since this relay started.
    const std::vector<File> &files() const { return m_files; }

private:
    void keep(const File &file) const;

    std::vector<File> m_files;
    QString m_folder;
    // Names of the files in the folder when the relay took it on: only those
    // are read from it, so no requested name reaches the file system.
    QSet<QString> m_kept;
    int m_next = 1;
};

} // namespace velorin::test
