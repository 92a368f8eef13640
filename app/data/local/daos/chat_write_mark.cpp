/*
 * Pairs the connection's write stamp for a chat's messages with its data version, so either one
 * alters the mark.
 */
#include "data/local/daos/chat_write_mark.h"

#include "data/local/sql_connection.h"
#include "data/local/tables/message_table.h"

namespace velorin {

ChatWriteMark ChatWriteMark::of(SqlConnection &connection, const QString &chatId) {
    return {connection.writeStamp(QString::fromLatin1(MessagesTable::kName), chatId), connection.dataVersion()};
}

} // namespace velorin
