#pragma once

#include <QtGlobal>

class QString;

namespace velorin {

class SqlConnection;

// How far the messages of one chat had been written when something was read
// of them: the same mark later means nothing was written to them in between,
// on this connection or another.
struct ChatWriteMark {
    quint64 writeStamp = 0;
    qint64 dataVersion = 0;

    static ChatWriteMark of(SqlConnection &connection, const QString &chatId);
    friend bool operator==(const ChatWriteMark &, const ChatWriteMark &) = default;
};

} // namespace velorin
