#pragma once

#include "data/local/daos/chat_write_mark.h"
#include "data/local/daos/message_cursor.h"
#include "data/local/daos/message_search_step.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace velorin {

class SqlConnection;

// The texts of one chat held on the database worker, newest first, so that a
// search typed letter by letter reads the chat from the file once and not at
// every letter. They are read a page at a time, so that a search is answered
// from the newest texts while the older ones are still to be read, and read
// anew when the chat's messages were written since the read began, on this
// connection or another. Matches as the database's LIKE does. Used by the
// worker thread only.
class MessageSearchIndex {
public:
    explicit MessageSearchIndex(int pageRows);

    // Begins a new read of the chat's texts unless one is held that began
    // after the last write to them.
    void prepare(SqlConnection &connection, const QString &chatId);
    // Reads the next page of the chat's texts; false when none is left to
    // read (the oldest was read, or no read of that chat is held).
    bool readPage(SqlConnection &connection, const QString &chatId);
    // The first step of a search for LIKE '%text%': the matches among the
    // texts held, after `prepare` and, when none is held, a page read.
    MessageSearchStep search(SqlConnection &connection, const QString &chatId, const QString &text);
    // A later step: the matches among the texts held beyond `from`, a page
    // read first when there are none; none when the read of `from` is no
    // longer held.
    std::optional<MessageSearchStep> searchOn(SqlConnection &connection, const QString &text,
                                              const MessageSearchPlace &from);
    // Lets the texts go.
    void release();

private:
    struct Row {
        QString id;
        QByteArray text;
    };

    MessageSearchStep match(const QString &text, qsizetype from) const;
    void readNextPage(SqlConnection &connection);

    int m_pageRows;
    QString m_chatId;
    ChatWriteMark m_mark;
    // The number of the read held, 0 for none; never given twice.
    quint64 m_read = 0;
    quint64 m_lastRead = 0;
    // The oldest text read so far; none before the first page.
    std::optional<MessageCursor> m_oldestRead;
    bool m_complete = false;
    std::vector<Row> m_rows;
};

} // namespace velorin
