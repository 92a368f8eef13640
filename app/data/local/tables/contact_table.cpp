#include "data/local/tables/contact_table.h"

namespace velorin {

const TableSchema &ContactsTable::definition() {
    const auto text = QStringLiteral("TEXT");
    const auto integer = QStringLiteral("INTEGER");
    const auto notNull = QStringLiteral("NOT NULL");
    static const TableSchema schema{
        QString::fromLatin1(kName),
        {
            {QStringLiteral("phone"), QStringLiteral("phone"), text, notNull, true},
            {QStringLiteral("name"), QStringLiteral("name"), text, notNull, true},
            {QStringLiteral("profile_photo_url"), QStringLiteral("profilePhotoUrl"), text, {}, false},
            {QStringLiteral("last_message"), QStringLiteral("lastMessage"), text, QStringLiteral("NOT NULL DEFAULT ''"), false},
            {QStringLiteral("last_message_timestamp"), QStringLiteral("lastMessageTimestamp"), integer, {}, false},
            {QStringLiteral("unread_count"), QStringLiteral("unreadCount"), integer, QStringLiteral("NOT NULL DEFAULT 0"), false},
            {QStringLiteral("category"), QStringLiteral("category"), text, {}, false},
            ColumnDefinition::boolean(QStringLiteral("is_archived"), QStringLiteral("isArchived")),
            {QStringLiteral("muted_until"), QStringLiteral("mutedUntil"), integer, {}, false},
            ColumnDefinition::boolean(QStringLiteral("is_blocked"), QStringLiteral("isBlocked")),
            ColumnDefinition::boolean(QStringLiteral("is_manual_name"), QStringLiteral("isManualName")),
            {QStringLiteral("last_message_status"), QStringLiteral("lastMessageStatus"), text, {}, false},
            ColumnDefinition::boolean(QStringLiteral("is_last_message_mine"), QStringLiteral("isLastMessageMine")),
        },
        {QStringLiteral("phone")},
        QStringLiteral("PRIMARY KEY (\"phone\")"),
    };
    return schema;
}

ContactsTable::ContactsTable(const AppDatabase *database, QString alias)
    : TableDefinition(definition(), database, std::move(alias)) {}

ContactsTable ContactsTable::createAlias(QString alias) const {
    return ContactsTable(database(), std::move(alias));
}

} // namespace velorin
