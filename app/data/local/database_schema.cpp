#include "data/local/database_schema.h"

#include "data/local/sql_connection.h"
#include "data/local/tables/contact_table.h"
#include "data/local/tables/group_member_table.h"
#include "data/local/tables/local_prekey_table.h"
#include "data/local/tables/media_outbox_table.h"
#include "data/local/tables/message_table.h"
#include "data/local/tables/pending_action_table.h"
#include "data/local/tables/ratchet_session_table.h"

namespace velorin {

namespace {

void addColumns(SqlConnection &connection, const TableSchema &table, const QStringList &columns) {
    for (const auto &column : columns) connection.executeScript(table.addColumnStatement(column));
}

QStringList columnNames(SqlConnection &connection, const QString &table) {
    QStringList names;
    for (const auto &row : connection.query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        names.append(row.text(QStringLiteral("name")));
    return names;
}

} // namespace

QStringList DatabaseSchema::allSchemaEntities() {
    return {
        MessagesTable::definition().createStatement(),
        ContactsTable::definition().createStatement(),
        GroupMembersTable::definition().createStatement(),
        MediaOutboxTable::definition().createStatement(),
        PendingActionsTable::definition().createStatement(),
        RatchetSessionsTable::definition().createStatement(),
        LocalPrekeysTable::definition().createStatement(),
        QStringLiteral("CREATE INDEX idx_messages_chat_id ON messages (chat_id)"),
        QStringLiteral("CREATE INDEX idx_messages_timestamp ON messages (timestamp)"),
    };
}

void DatabaseSchema::migrate(SqlConnection &connection) {
    if (connection.userVersion() == kVersion) return;
    connection.transaction([&] {
        // Another connection may have done the work while this one waited for the lock.
        const int version = connection.userVersion();
        if (version == kVersion) return;
        if (version == 0) create(connection);
        else if (version < kVersion) upgrade(connection, version);
        else return;
        connection.setUserVersion(kVersion);
    });
}

void DatabaseSchema::create(SqlConnection &connection) {
    for (const auto &statement : allSchemaEntities()) connection.executeScript(statement);
}

void DatabaseSchema::upgrade(SqlConnection &connection, int from) {
    const auto &messages = MessagesTable::definition();
    const auto &contacts = ContactsTable::definition();
    const auto &outbox = MediaOutboxTable::definition();
    if (from < 2) addColumns(connection, contacts, {QStringLiteral("last_message_timestamp")});
    if (from < 3) addColumns(connection, contacts, {QStringLiteral("category")});
    if (from < 4) addColumns(connection, contacts, {QStringLiteral("is_archived")});
    if (from < 5) addColumns(connection, contacts, {QStringLiteral("muted_until")});
    if (from < 6) addColumns(connection, messages, {QStringLiteral("is_edited")});
    if (from < 7) addColumns(connection, messages, {QStringLiteral("pending_decrypt_ciphertext")});
    if (from < 8) addColumns(connection, contacts, {QStringLiteral("is_blocked")});
    if (from < 9)
        addColumns(connection, messages,
                   {QStringLiteral("file_url"), QStringLiteral("file_name"), QStringLiteral("file_size_bytes")});
    if (from < 10) addColumns(connection, contacts, {QStringLiteral("is_manual_name")});
    if (from < 11) addColumns(connection, messages, {QStringLiteral("is_pinned"), QStringLiteral("poll_data")});
    if (from < 12) addColumns(connection, messages, {QStringLiteral("event_data")});
    if (from < 13) addColumns(connection, messages, {QStringLiteral("is_file_pinned")});
    if (from < 14) addColumns(connection, messages, {QStringLiteral("location_data")});
    if (from < 15) addColumns(connection, contacts, {QStringLiteral("last_message_status")});
    if (from < 16) addColumns(connection, contacts, {QStringLiteral("is_last_message_mine")});
    if (from < 17) addColumns(connection, messages, {QStringLiteral("gif_url")});
    if (from < 18) connection.executeScript(outbox.createStatement());
    if (from == 18) {
        // Files of this version were written while the outbox table was still
        // growing: add whatever its columns lack.
        const auto existing = columnNames(connection, outbox.name);
        if (existing.isEmpty()) {
            connection.executeScript(outbox.createStatement());
        } else {
            QStringList missing;
            for (const auto *column : {"audio_path", "audio_samples", "file_path", "file_name", "file_size_bytes"})
                if (!existing.contains(QString::fromLatin1(column))) missing.append(QString::fromLatin1(column));
            addColumns(connection, outbox, missing);
        }
    }
    if (from < 20) connection.executeScript(PendingActionsTable::definition().createStatement());
    if (from < 21) addColumns(connection, messages, {QStringLiteral("group_content_key")});
    if (from < 22) {
        connection.executeScript(RatchetSessionsTable::definition().createStatement());
        connection.executeScript(LocalPrekeysTable::definition().createStatement());
    }
}

} // namespace velorin
