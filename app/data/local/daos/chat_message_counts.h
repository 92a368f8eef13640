#pragma once

#include "data/local/daos/chat_write_mark.h"

#include <QHash>
#include <QString>

#include <optional>

namespace velorin {

// The message counts of the chats counted, each kept while nothing is
// written to that chat's messages: a read that is cheaper knowing the count
// (a page far back) finds it without counting the chat again. Used by the
// worker thread only.
class ChatMessageCounts {
public:
    // Counts the chat's messages and keeps the count.
    qint64 count(SqlConnection &connection, const QString &chatId);
    // The count kept for the chat; none when it was never counted or was
    // written since.
    std::optional<qint64> kept(SqlConnection &connection, const QString &chatId) const;

private:
    struct Kept {
        qint64 count = 0;
        ChatWriteMark mark;
    };

    QHash<QString, Kept> m_counts;
};

} // namespace velorin
