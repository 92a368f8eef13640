#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace velorin::test {

// The files the relay stores, by name, in the order they arrived.
class RelayUploads {
public:
    struct File {
        QString name;
        QByteArray data;
    };

    // Stores an uploaded file under a fresh name that keeps the extension of
    // `originalName` when it is a plain one; answers the name.
    QString store(const QString &originalName, QByteArray data);
    // Stores a file under exactly this name, replacing one of that name.
    void put(const QString &name, QByteArray data);
    const QByteArray *find(const QString &name) const;
    const std::vector<File> &files() const { return m_files; }

private:
    std::vector<File> m_files;
    int m_next = 1;
};

} // namespace velorin::test
