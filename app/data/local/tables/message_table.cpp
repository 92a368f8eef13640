/*
 * Keeps the chat messages' mapping to SQL in one column list, used for the schema, for reading
 * rows and for binding both whole entries and partial companions. Beside it stand the indexes of
 * the message queries. Their partial conditions come mostly from small functions that queries call
 * as well, so that index and query hold the same text. A changed condition must therefore be
 * changed in its function, not in a query.
 */
#include "data/local/tables/message_table.h"

#include "data/local/converters.h"
#include "data/local/table_columns.h"

namespace velorin {

namespace {

using E = MessageEntry;
using C = MessageEntryCompanion;

// The field `messageText` is stored in the column `text`; SQL must use the column's name.
// `groupContentKey` is a secretColumn, which keeps the key out of toString() though it is bound
// and read as usual. Adding a column means a field in both structs and a line here.
const auto &columns() {
    static const TableColumns table{
        TableNames{MessagesTable::kName, "MessageEntry", {QStringLiteral("id")}},
        column(&E::id, &C::id, "id", "id", "NOT NULL"),
        column(&E::chatId, &C::chatId, "chat_id", "chatId", "NOT NULL"),
        column(&E::sender, &C::sender, "sender", "sender", "NOT NULL"),
        column(&E::messageText, &C::messageText, "text", "messageText", "NOT NULL"),
        column(&E::timestamp, &C::timestamp, "timestamp", "timestamp", "NOT NULL"),
        column(&E::status, &C::status, "status", "status", "NOT NULL DEFAULT 'sent'"),
        column(&E::isRead, &C::isRead, "is_read", "isRead"),
        column(&E::reactions, &C::reactions, "reactions", "reactions", "NOT NULL DEFAULT '{}'"),
        column(&E::imageUrl, &C::imageUrl, "image_url", "imageUrl"),
        column(&E::videoUrl, &C::videoUrl, "video_url", "videoUrl"),
        column(&E::audioUrl, &C::audioUrl, "audio_url", "audioUrl"),
        column(&E::gifUrl, &C::gifUrl, "gif_url", "gifUrl"),
        column(&E::replyToId, &C::replyToId, "reply_to_id", "replyToId"),
        column(&E::audioSamples, &C::audioSamples, "audio_samples", "audioSamples"),
        column(&E::isEdited, &C::isEdited, "is_edited", "isEdited"),
        column(&E::isPinned, &C::isPinned, "is_pinned", "isPinned"),
        column(&E::isFilePinned, &C::isFilePinned, "is_file_pinned", "isFilePinned"),
        column(&E::pollData, &C::pollData, "poll_data", "pollData"),
        column(&E::eventData, &C::eventData, "event_data", "eventData"),
        column(&E::locationData, &C::locationData, "location_data", "locationData"),
        column(&E::pendingDecryptCiphertext, &C::pendingDecryptCiphertext, "pending_decrypt_ciphertext",
               "pendingDecryptCiphertext"),
        column(&E::fileUrl, &C::fileUrl, "file_url", "fileUrl"),
        column(&E::fileName, &C::fileName, "file_name", "fileName"),
        column(&E::fileSizeBytes, &C::fileSizeBytes, "file_size_bytes", "fileSizeBytes"),
        secretColumn(&E::groupContentKey, &C::groupContentKey, "group_content_key", "groupContentKey"),
        column(&E::arrivedUnsealed, &C::arrivedUnsealed, "arrived_unsealed", "arrivedUnsealed"),
    };
    return table;
}

} // namespace

// Tests whether a change is given, not its value: `isEdited` holding false does set the copy to
// false.
MessageEntry MessageEntry::copyWith(const Changes &changes) const {
    MessageEntry copy = *this;
    if (changes.messageText) copy.messageText = *changes.messageText;
    if (changes.isEdited) copy.isEdited = *changes.isEdited;
    if (changes.reactions) copy.reactions = *changes.reactions;
    if (changes.status) copy.status = *changes.status;
    // The poll needs present() because its value is itself optional. Absent keeps the poll,
    // present with none assigns none and so removes it, and present with a poll replaces it.
    if (changes.pollData.present()) copy.pollData = changes.pollData.value();
    return copy;
}

SqlColumnValues MessageEntry::toColumns(bool nullToAbsent) const {
    return columns().values(*this, nullToAbsent);
}

QString MessageEntry::toString() const {
    return columns().text(*this);
}

// Leaves `status` and `reactions` absent although their columns are NOT NULL: the database then
// fills in 'sent' and '{}'.
MessageEntryCompanion MessageEntryCompanion::insert(QString id, QString chatId, QString sender, QString messageText,
                                                    qint64 timestamp) {
    MessageEntryCompanion record;
    record.id = std::move(id);
    record.chatId = std::move(chatId);
    record.sender = std::move(sender);
    record.messageText = std::move(messageText);
    record.timestamp = timestamp;
    return record;
}

SqlColumnValues MessageEntryCompanion::toColumns() const {
    return columns().values(*this);
}

QString MessageEntryCompanion::toString() const {
    return columns().text(*this);
}

const TableSchema &MessagesTable::definition() {
    return columns().schema();
}

// Each entry gives the index name, the table, the columns its SQL mentions, those of the WHERE
// included, and the SQL after the name. `chat_id` comes first where a query stays within one chat,
// so the rows of that chat lie together in time order; a third key `id` settles the order of
// messages with equal timestamps.
const std::vector<IndexDefinition> &MessagesTable::queryIndexes() {
    const QString table = QString::fromLatin1(kName);
    const QString chat = QStringLiteral("chat_id");
    const QString time = QStringLiteral("timestamp");
    const QString id = QStringLiteral("id");
    static const std::vector<IndexDefinition> indexes{
        {QStringLiteral("idx_messages_chat_timestamp"), table, {chat, time}, QStringLiteral("ON messages (chat_id, timestamp)")},
        {QStringLiteral("idx_messages_unread"), table, {chat, QStringLiteral("is_read")},
         QStringLiteral("ON messages (chat_id, is_read) WHERE ") + unreadCondition()},
        {QStringLiteral("idx_messages_pending"), table, {QStringLiteral("status")},
         QStringLiteral("ON messages (status) WHERE ") + pendingCondition()},
        {QStringLiteral("idx_messages_deleted"), table, {QStringLiteral("text")},
         QStringLiteral("ON messages (text) WHERE ") + deletedCondition()},
        // The pinned bar is read again on every change of its chat.
        {QStringLiteral("idx_messages_pinned"), table, {chat, time, id, QStringLiteral("is_pinned")},
         QStringLiteral("ON messages (chat_id, timestamp, id) WHERE is_pinned = 1")},
        // The gallery of a long chat reads its photos and videos, not every
        // message, already in its order.
        {QStringLiteral("idx_messages_media"), table,
         {chat, time, id, QStringLiteral("image_url"), QStringLiteral("video_url")},
         QStringLiteral("ON messages (chat_id, timestamp, id) WHERE ") + photoOrVideoCondition()},
    };
    return indexes;
}

// Neither text holds a quote.
QString MessagesTable::pendingCondition() {
    // Written as a literal because the WHERE of an index cannot hold a bound parameter.
    return QStringLiteral("status = '") + MessageStatusConverter::toSql(MessageStatus::pending) + QLatin1Char('\'');
}

QString MessagesTable::unreadCondition() {
    return QStringLiteral("is_read = 0");
}

// Compares the whole text with the marker, so a message counts as deleted only while it holds
// exactly that text. If the marker changed, rows stored with the earlier one would no longer
// match.
QString MessagesTable::deletedCondition() {
    return QStringLiteral("text = '") + deletedMessageMarker + QLatin1Char('\'');
}

// The parentheses matter once a query adds its own terms. Without them, `chat_id = ? AND image_url
// IS NOT NULL OR video_url IS NOT NULL` would also select the videos of every other chat, as AND
// binds tighter than OR.
QString MessagesTable::photoOrVideoCondition() {
    return QStringLiteral("(image_url IS NOT NULL OR video_url IS NOT NULL)");
}

MessageEntry MessagesTable::map(const SqlRow &row, const QString &tablePrefix) {
    return columns().read(row, tablePrefix);
}

} // namespace velorin
