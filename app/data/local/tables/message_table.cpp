#include "data/local/tables/message_table.h"

namespace velorin {

const TableSchema &MessagesTable::definition() {
    const auto text = QStringLiteral("TEXT");
    const auto integer = QStringLiteral("INTEGER");
    const auto notNull = QStringLiteral("NOT NULL");
    static const TableSchema schema{
        QString::fromLatin1(kName),
        {
            {QStringLiteral("id"), QStringLiteral("id"), text, notNull, true},
            {QStringLiteral("chat_id"), QStringLiteral("chatId"), text, notNull, true},
            {QStringLiteral("sender"), QStringLiteral("sender"), text, notNull, true},
            {QStringLiteral("text"), QStringLiteral("messageText"), text, notNull, true},
            {QStringLiteral("timestamp"), QStringLiteral("timestamp"), integer, notNull, true},
            {QStringLiteral("status"), QStringLiteral("status"), text, QStringLiteral("NOT NULL DEFAULT 'sent'"), false},
            ColumnDefinition::boolean(QStringLiteral("is_read"), QStringLiteral("isRead")),
            {QStringLiteral("reactions"), QStringLiteral("reactions"), text, QStringLiteral("NOT NULL DEFAULT '{}'"), false},
            {QStringLiteral("image_url"), QStringLiteral("imageUrl"), text, {}, false},
            {QStringLiteral("video_url"), QStringLiteral("videoUrl"), text, {}, false},
            {QStringLiteral("audio_url"), QStringLiteral("audioUrl"), text, {}, false},
            {QStringLiteral("gif_url"), QStringLiteral("gifUrl"), text, {}, false},
            {QStringLiteral("reply_to_id"), QStringLiteral("replyToId"), text, {}, false},
            {QStringLiteral("audio_samples"), QStringLiteral("audioSamples"), text, {}, false},
            ColumnDefinition::boolean(QStringLiteral("is_edited"), QStringLiteral("isEdited")),
            ColumnDefinition::boolean(QStringLiteral("is_pinned"), QStringLiteral("isPinned")),
            ColumnDefinition::boolean(QStringLiteral("is_file_pinned"), QStringLiteral("isFilePinned")),
            {QStringLiteral("poll_data"), QStringLiteral("pollData"), text, {}, false},
            {QStringLiteral("event_data"), QStringLiteral("eventData"), text, {}, false},
            {QStringLiteral("location_data"), QStringLiteral("locationData"), text, {}, false},
            {QStringLiteral("pending_decrypt_ciphertext"), QStringLiteral("pendingDecryptCiphertext"), text, {}, false},
            {QStringLiteral("file_url"), QStringLiteral("fileUrl"), text, {}, false},
            {QStringLiteral("file_name"), QStringLiteral("fileName"), text, {}, false},
            {QStringLiteral("file_size_bytes"), QStringLiteral("fileSizeBytes"), integer, {}, false},
            {QStringLiteral("group_content_key"), QStringLiteral("groupContentKey"), text, {}, false},
        },
        {QStringLiteral("id")},
        QStringLiteral("PRIMARY KEY (\"id\")"),
    };
    return schema;
}

MessagesTable::MessagesTable(const AppDatabase *database, QString alias)
    : TableDefinition(definition(), database, std::move(alias)) {}

MessagesTable MessagesTable::createAlias(QString alias) const {
    return MessagesTable(database(), std::move(alias));
}

} // namespace velorin
