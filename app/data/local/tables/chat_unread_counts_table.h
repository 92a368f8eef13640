#pragma once

#include <QString>
#include <QStringList>

namespace velorin {

class SqlConnection;

// The number of unread messages of each chat, kept beside the messages by
// triggers: it changes inside the very statement that writes, reads or
// deletes a message, whichever code runs it, so it always equals a count of
// the chat's unread rows and no reader has to count them. It is derived
// data, not part of the versioned schema: an opening that finds any part of
// it missing builds it from the messages (see `DatabaseSchema::migrate`).
class ChatUnreadCountsTable {
public:
    static constexpr const char *kName = "chat_unread_counts";

    // The table and its three triggers, as sqlite_master names them.
    static QStringList entityNames();
    // Drops what is left of it, makes the table, fills it from the unread
    // messages and adds the triggers. Run it inside the caller's transaction.
    static void rebuild(SqlConnection &connection);
    // The kept count of one chat: 0 for a chat that has never had an unread message.
    static qint64 unreadCount(SqlConnection &connection, const QString &chatId);
};

} // namespace velorin
