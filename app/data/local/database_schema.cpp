#include "data/local/database_schema.h"

#include "data/local/sql_connection.h"
#include "data/local/tables/chat_unread_counts_table.h"
#include "data/local/tables/contact_table.h"
#include "data/local/tables/group_member_table.h"
#include "data/local/tables/local_prekey_table.h"
#include "data/local/tables/media_outbox_table.h"
#include "data/local/tables/message_table.h"
#include "data/local/tables/pending_action_table.h"
#include "data/local/tables/ratchet_session_table.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

// One upgrade step. `AddColumns` and `CreateTable` run for files older than
// `version`; `CompleteColumns` runs for files of exactly that version and
// adds whichever of `columns` the table lacks.
struct UpgradeStep {
    enum class Kind { AddColumns, CreateTable, CompleteColumns };
    int version;
    Kind kind;
    const TableSchema &table;
    QStringList columns;

    bool runsFor(int from) const { return kind == Kind::CompleteColumns ? from == version : from < version; }
};

// In the order they run. There is no step 19, and none creates
// `group_members` or the indexes.
const std::vector<UpgradeStep> &upgradeSteps() {
    using Kind = UpgradeStep::Kind;
    const auto &messages = MessagesTable::definition();
    const auto &contacts = ContactsTable::definition();
    const auto &outbox = MediaOutboxTable::definition();
    static const std::vector<UpgradeStep> steps{
        {2, Kind::AddColumns, contacts, {QStringLiteral("last_message_timestamp")}},
        {3, Kind::AddColumns, contacts, {QStringLiteral("category")}},
        {4, Kind::AddColumns, contacts, {QStringLiteral("is_archived")}},
        {5, Kind::AddColumns, contacts, {QStringLiteral("muted_until")}},
        {6, Kind::AddColumns, messages, {QStringLiteral("is_edited")}},
        {7, Kind::AddColumns, messages, {QStringLiteral("pending_decrypt_ciphertext")}},
        {8, Kind::AddColumns, contacts, {QStringLiteral("is_blocked")}},
        {9, Kind::AddColumns, messages,
         {QStringLiteral("file_url"), QStringLiteral("file_name"), QStringLiteral("file_size_bytes")}},
        {10, Kind::AddColumns, contacts, {QStringLiteral("is_manual_name")}},
        {11, Kind::AddColumns, messages, {QStringLiteral("is_pinned"), QStringLiteral("poll_data")}},
        {12, Kind::AddColumns, messages, {QStringLiteral("event_data")}},
        {13, Kind::AddColumns, messages, {QStringLiteral("is_file_pinned")}},
        {14, Kind::AddColumns, messages, {QStringLiteral("location_data")}},
        {15, Kind::AddColumns, contacts, {QStringLiteral("last_message_status")}},
        {16, Kind::AddColumns, contacts, {QStringLiteral("is_last_message_mine")}},
        {17, Kind::AddColumns, messages, {QStringLiteral("gif_url")}},
        {18, Kind::CreateTable, outbox, {}},
        // Files of this version were written while the outbox table was still growing.
        {18, Kind::CompleteColumns, outbox,
         {QStringLiteral("audio_path"), QStringLiteral("audio_samples"), QStringLiteral("file_path"),
          QStringLiteral("file_name"), QStringLiteral("file_size_bytes")}},
        {20, Kind::CreateTable, PendingActionsTable::definition(), {}},
        {21, Kind::AddColumns, messages, {QStringLiteral("group_content_key")}},
        {22, Kind::CreateTable, RatchetSessionsTable::definition(), {}},
        {22, Kind::CreateTable, LocalPrekeysTable::definition(), {}},
        {23, Kind::AddColumns, messages, {QStringLiteral("arrived_unsealed")}},
    };
    return steps;
}

// The tables a file of some version holds, besides `group_members`, which
// older files may lack and no step creates.
const std::vector<const TableSchema *> &upgradedTables() {
    static const std::vector<const TableSchema *> tables{
        &MessagesTable::definition(),        &ContactsTable::definition(),
        &MediaOutboxTable::definition(),     &PendingActionsTable::definition(),
        &RatchetSessionsTable::definition(), &LocalPrekeysTable::definition(),
    };
    return tables;
}

void addColumns(SqlConnection &connection, const TableSchema &table, const QStringList &columns) {
    for (const auto &column : columns) connection.executeScript(table.addColumnStatement(column));
}

QStringList columnNames(SqlConnection &connection, const QString &table) {
    QStringList names;
    for (const auto &row : connection.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
        names.append(row.text(QStringLiteral("name")));
    return names;
}

// Older files carry it; the (chat, time) index starts with the same column
// and serves every query it did, so it only made each insert slower.
const QString kRetiredIndex = QStringLiteral("idx_messages_chat_id");

// Which of `names` sqlite_master holds.
QSet<QString> presentEntities(SqlConnection &connection, const QStringList &names) {
    QStringList marks;
    SqlValues bindings;
    for (const auto &name : names) {
        marks.append(QStringLiteral("?"));
        bindings.push_back(name);
    }
    QSet<QString> present;
    for (const auto &row : connection.query(
             QStringLiteral("SELECT name FROM sqlite_master WHERE name IN (%1)").arg(marks.join(QLatin1Char(','))),
             bindings))
        present.insert(row.text(QStringLiteral("name")));
    return present;
}

// The indexes whose table has every column they read. Every file of a
// known version has them; one that lacks a column still opens, without
// the index that needs it.
std::vector<IndexDefinition> buildableIndexes(SqlConnection &connection, const std::vector<IndexDefinition> &indexes) {
    QHash<QString, QStringList> columnsOf;
    std::vector<IndexDefinition> buildable;
    for (const auto &index : indexes) {
        if (!columnsOf.contains(index.table)) columnsOf.insert(index.table, columnNames(connection, index.table));
        const QStringList &columns = columnsOf[index.table];
        if (std::all_of(index.reads.begin(), index.reads.end(),
                        [&](const QString &column) { return columns.contains(column); }))
            buildable.push_back(index);
    }
    return buildable;
}

// The query indexes and the kept unread counts are derived from the rows:
// made, or retired, at an opening that finds them out of date, in one
// transaction, without touching the schema version, so a file stays what
// any version of the program expects. Checked first, so that an opening
// takes no write lock once they are in place.
void completeDerivedEntities(SqlConnection &connection) {
    auto indexes = MessagesTable::queryIndexes();
    const auto &contactIndexes = ContactsTable::queryIndexes();
    indexes.insert(indexes.end(), contactIndexes.begin(), contactIndexes.end());
    QStringList indexNames;
    for (const auto &index : indexes) indexNames.append(index.name);
    const QStringList countNames = ChatUnreadCountsTable::entityNames();
    const auto present = presentEntities(connection, indexNames + countNames + QStringList{kRetiredIndex});
    const auto holdsAll = [&](const QStringList &names) {
        return std::all_of(names.begin(), names.end(), [&](const QString &name) { return present.contains(name); });
    };
    if (holdsAll(indexNames) && holdsAll(countNames) && !present.contains(kRetiredIndex)) return;
    const auto buildable = buildableIndexes(connection, indexes);
    const bool indexMissing = std::any_of(buildable.begin(), buildable.end(),
                                          [&](const IndexDefinition &index) { return !present.contains(index.name); });
    if (!indexMissing && holdsAll(countNames) && !present.contains(kRetiredIndex)) return;
    connection.transaction([&] {
        for (const auto &index : buildable) connection.executeScript(index.createStatement());
        connection.executeScript(QStringLiteral("DROP INDEX IF EXISTS ") + kRetiredIndex);
        // Another connection may have built them while this one waited for the lock.
        if (presentEntities(connection, countNames).size() != countNames.size())
            ChatUnreadCountsTable::rebuild(connection);
    });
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
        QStringLiteral("CREATE INDEX idx_messages_timestamp ON messages (timestamp)"),
    };
}

void DatabaseSchema::migrate(SqlConnection &connection) {
    if (connection.userVersion() != kVersion) {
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
    completeDerivedEntities(connection);
}

void DatabaseSchema::create(SqlConnection &connection) {
    for (const auto &statement : allSchemaEntities()) connection.executeScript(statement);
}

void DatabaseSchema::upgrade(SqlConnection &connection, int from) {
    for (const auto &step : upgradeSteps()) {
        if (!step.runsFor(from)) continue;
        switch (step.kind) {
        case UpgradeStep::Kind::AddColumns:
            addColumns(connection, step.table, step.columns);
            break;
        case UpgradeStep::Kind::CreateTable:
            connection.executeScript(step.table.createStatement());
            break;
        case UpgradeStep::Kind::CompleteColumns: {
            const auto existing = columnNames(connection, step.table.name);
            if (existing.isEmpty()) {
                connection.executeScript(step.table.createStatement());
                break;
            }
            QStringList missing;
            for (const auto &column : step.columns)
                if (!existing.contains(column)) missing.append(column);
            addColumns(connection, step.table, missing);
            break;
        }
        }
    }
}

std::optional<QString> DatabaseSchema::whyNotOwnDatabase(SqlConnection &connection) {
    const int version = connection.userVersion();
    if (version < 1 || version > kVersion) return QStringLiteral("its schema version %1 is unknown").arg(version);
    for (const auto *table : upgradedTables()) {
        QStringList expected;
        for (const auto &column : table->columns) expected.append(column.name);
        // A step that creates the table, or creates it when it is missing.
        bool mayBeMissing = false;
        for (const auto &step : upgradeSteps()) {
            if (&step.table != table || !step.runsFor(version)) continue;
            if (step.kind != UpgradeStep::Kind::AddColumns) mayBeMissing = true;
            for (const auto &column : step.columns) expected.removeAll(column);
        }
        const auto present = columnNames(connection, table->name);
        if (present.isEmpty()) {
            if (mayBeMissing) continue;
            return QStringLiteral("it has no table %1").arg(table->name);
        }
        for (const auto &column : expected)
            if (!present.contains(column))
                return QStringLiteral("its table %1 has no column %2").arg(table->name, column);
    }
    return std::nullopt;
}

} // namespace velorin
