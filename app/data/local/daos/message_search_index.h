#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace velorin {

class SqlConnection;

// The texts of one chat held on the database worker, newest first, so that a
// search typed letter by letter reads the chat from the file once and not at
// every letter. Reloads when the chat's messages were written since, on this
// connection or another. Matches as the database's LIKE does. Used by the
// worker thread only.
class MessageSearchIndex {
public:
    // Reads the chat's texts unless they are held already and unchanged.
    void prepare(SqlConnection &connection, const QString &chatId);
    // The ids of the chat's messages whose text matches LIKE '%text%',
    // newest first.
    QStringList search(SqlConnection &connection, const QString &chatId, const QString &text);
    // Lets the texts go.
    void release();

private:
    struct Row {
        QString id;
        QByteArray text;
    };

    bool holdsCurrent(SqlConnection &connection, const QString &chatId) const;

    QString m_chatId;
    quint64 m_writeStamp = 0;
    qint64 m_dataVersion = 0;
    bool m_loaded = false;
    std::vector<Row> m_rows;
};

} // namespace velorin
