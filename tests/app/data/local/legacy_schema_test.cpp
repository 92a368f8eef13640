/*
 * Builds database files as older schema versions left them, opens them once through the
 * application database and checks the result. legacyScript() writes tables and rows for a version,
 * using the column lists filtered by columnsUpTo(). The opened database must report version 23, no
 * longer open the way the plain file did, and have the columns of kExpectedTables, compared
 * through tableColumns(). The rows written before the upgrade are then read back, and one new
 * action is inserted to see that ids go on from the old ones.
 */
#include "support/database_fixture.h"
#include "expected_schema.h"

#include "data/local/app_database.h"
#include "data/local/daos/pending_actions_dao.h"
#include "data/local/database_exception.h"
#include "data/local/sql_connection.h"
#include "support/wait_for.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

namespace velorin {
namespace {

// Columns of the older schemas with the version that brought each, written
// out by hand; a file of version v has the columns up to v.
struct LegacyColumn {
    // A complete column definition as it stands in CREATE TABLE, with its default and CHECK.
    const char *definition;
    // The first version that has the column; 1 means it was there from the start.
    int since;
};

// In the order of the current table, not of the versions: gif_url (17) stands before reply_to_id
// (1). A file of version 16 therefore lacks gif_url, group_content_key and arrived_unsealed, but
// has all the others.
const LegacyColumn kMessages[] = {
    {"id TEXT NOT NULL", 1},
    {"chat_id TEXT NOT NULL", 1},
    {"sender TEXT NOT NULL", 1},
    {"text TEXT NOT NULL", 1},
    {"timestamp INTEGER NOT NULL", 1},
    {"status TEXT NOT NULL DEFAULT 'sent'", 1},
    {"is_read INTEGER NOT NULL DEFAULT 0 CHECK (is_read IN (0, 1))", 1},
    {"reactions TEXT NOT NULL DEFAULT '{}'", 1},
    {"image_url TEXT", 1},
    {"video_url TEXT", 1},
    {"audio_url TEXT", 1},
    {"gif_url TEXT", 17},
    {"reply_to_id TEXT", 1},
    {"audio_samples TEXT", 1},
    {"is_edited INTEGER NOT NULL DEFAULT 0 CHECK (is_edited IN (0, 1))", 6},
    {"is_pinned INTEGER NOT NULL DEFAULT 0 CHECK (is_pinned IN (0, 1))", 11},
    {"is_file_pinned INTEGER NOT NULL DEFAULT 0 CHECK (is_file_pinned IN (0, 1))", 13},
    {"poll_data TEXT", 11},
    {"event_data TEXT", 12},
    {"location_data TEXT", 14},
    {"pending_decrypt_ciphertext TEXT", 7},
    {"file_url TEXT", 9},
    {"file_name TEXT", 9},
    {"file_size_bytes INTEGER", 9},
    {"group_content_key TEXT", 21},
    {"arrived_unsealed INTEGER NOT NULL DEFAULT 0 CHECK (arrived_unsealed IN (0, 1))", 23},
};

// The newest column here is from version 16, so from that version on the contacts table is
// complete and an upgrade has nothing to add to it.
const LegacyColumn kContacts[] = {
    {"phone TEXT NOT NULL", 1},
    {"name TEXT NOT NULL", 1},
    {"profile_photo_url TEXT", 1},
    {"last_message TEXT NOT NULL DEFAULT ''", 1},
    {"last_message_timestamp INTEGER", 2},
    {"unread_count INTEGER NOT NULL DEFAULT 0", 1},
    {"category TEXT", 3},
    {"is_archived INTEGER NOT NULL DEFAULT 0 CHECK (is_archived IN (0, 1))", 4},
    {"muted_until INTEGER", 5},
    {"is_blocked INTEGER NOT NULL DEFAULT 0 CHECK (is_blocked IN (0, 1))", 8},
    {"is_manual_name INTEGER NOT NULL DEFAULT 0 CHECK (is_manual_name IN (0, 1))", 10},
    {"last_message_status TEXT", 15},
    {"is_last_message_mine INTEGER NOT NULL DEFAULT 0 CHECK (is_last_message_mine IN (0, 1))", 16},
};

// Keeps the list's order and joins with ", ", so the result can be followed directly by a PRIMARY
// KEY clause. Version 1 of contacts, for example, gives phone, name, profile_photo_url,
// last_message and unread_count. The result is never empty for version 1 or later, since both
// lists have columns from version 1.
QString columnsUpTo(const LegacyColumn *begin, const LegacyColumn *end, int version) {
    QStringList parts;
    for (auto *column = begin; column != end; ++column)
        if (column->since <= version) parts.append(QString::fromLatin1(column->definition));
    return parts.join(QStringLiteral(", "));
}

// The plain file an older version of the program left behind, with rows in it.
QString legacyScript(int version, bool partialOutbox) {
    QString sql = QStringLiteral("CREATE TABLE messages (%1, PRIMARY KEY (id));")
                      .arg(columnsUpTo(std::begin(kMessages), std::end(kMessages), version));
    sql += QStringLiteral("CREATE TABLE contacts (%1, PRIMARY KEY (phone));")
               .arg(columnsUpTo(std::begin(kContacts), std::end(kContacts), version));
    // These inserts name columns of version 1 only, so the same text works for each version. m1
    // leaves status and is_read to their defaults, while m2 sets both; that way the test sees
    // defaults and explicit values survive.
    sql += QStringLiteral("INSERT INTO messages (id, chat_id, sender, text, timestamp) "
                          "VALUES ('m1', '420111', '420111', 'hello', 1000);"
                          "INSERT INTO messages (id, chat_id, sender, text, timestamp, status, is_read) "
                          "VALUES ('m2', 'group_1', '420222', 'ahoj', 2000, 'read', 1);"
                          "INSERT INTO contacts (phone, name, unread_count) VALUES ('420111', 'Alice', 2);");
    // The outbox exists from version 18. The partial form lacks audio_samples, file_path and
    // file_size_bytes, so the upgrade meets a table that is there but misses some columns.
    if (version >= 18) {
        const QString extra = partialOutbox ? QStringLiteral("audio_path TEXT, file_name TEXT, ")
                                            : QStringLiteral("audio_path TEXT, audio_samples TEXT, file_path TEXT, "
                                                             "file_name TEXT, file_size_bytes INTEGER, ");
        // The extra columns go in at %1, and their text ends with ", " so that reply_to_id can
        // follow. The row fills audio_path, which both forms have.
        sql += QStringLiteral("CREATE TABLE media_outbox (id TEXT NOT NULL, my_phone TEXT NOT NULL, "
                              "contact_phone TEXT NOT NULL, image_paths TEXT, video_paths TEXT, gif_paths TEXT, %1"
                              "reply_to_id TEXT, status TEXT NOT NULL DEFAULT 'pending', created_at INTEGER NOT NULL, "
                              "PRIMARY KEY (id));"
                              "INSERT INTO media_outbox (id, my_phone, contact_phone, image_paths, audio_path, "
                              "created_at) VALUES ('t1', '420999', '420111', '', '/voice.m4a', 5);")
                   .arg(extra);
    }
    if (version >= 20) {
        // The row has the explicit id 7. With AUTOINCREMENT, SQLite remembers the highest id used,
        // and the test later expects the next action to get 8.
        sql += QStringLiteral("CREATE TABLE pending_actions (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                              "message_id TEXT NOT NULL, room_id TEXT NOT NULL, action_type TEXT NOT NULL, "
                              "action_data TEXT, created_at INTEGER NOT NULL);"
                              "INSERT INTO pending_actions VALUES (7, 'm1', '420111', 'reaction', '👍', 9);");
    }
    if (version >= 22) {
        sql += QStringLiteral("CREATE TABLE ratchet_sessions (address TEXT NOT NULL, state TEXT NOT NULL, "
                              "version INTEGER NOT NULL DEFAULT 0, pending_initial_header TEXT, "
                              "updated_at INTEGER NOT NULL, PRIMARY KEY (address));"
                              "CREATE TABLE local_prekeys (kind TEXT NOT NULL, key_id INTEGER NOT NULL, "
                              "public_key TEXT NOT NULL, private_key TEXT NOT NULL, signature TEXT, "
                              "created_at INTEGER NOT NULL, PRIMARY KEY (kind, key_id));");
    }
    // Set last, after the tables: this number is what tells the upgrade which steps the file still
    // needs.
    sql += QStringLiteral("PRAGMA user_version = %1;").arg(version);
    return sql;
}

QStringList tableColumns(SqlConnection &connection, const QString &table) {
    QStringList columns;
    for (const auto &row : connection.query(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        // dflt_value is null for a column without a default; it becomes an empty field, which
        // matches the "||" of the expected texts.
        columns.append(QStringList{row.text(QStringLiteral("name")), row.text(QStringLiteral("type")),
                                   row.text(QStringLiteral("notnull")),
                                   row.optionalText(QStringLiteral("dflt_value")).value_or(QString()),
                                   row.text(QStringLiteral("pk"))}
                           .join(QLatin1Char('|')));
    }
    // Columns added by an upgrade can stand in another place than in a newly created table, so
    // both sides are sorted and the order is not compared.
    columns.sort();
    return columns;
}

// One old file to convert. partialOutbox matters only from version 18 on, where legacyScript()
// creates the outbox.
struct LegacyCase {
    int version;
    bool partialOutbox;
};

class LegacySchemaTest : public test::DatabaseTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacySchemaTest, OneOpeningEncryptsAndUpgradesTheFileKeepingItsRows) {
    const auto param = GetParam();
    test::openDirect(databasePath(), QString())->executeScript(legacyScript(param.version, param.partialOutbox));

    auto database = makeDatabase();
    // Waiting for a statement also waits for the opening, so the conversion is over before the
    // files beside the database are checked.
    EXPECT_EQ(test::waitFor(database->run([](SqlConnection &c) { return c.userVersion(); })), 23);
    // Neither the half-written encrypted copy nor the backup of the plain file may be left behind;
    // the backup would still hold the messages unencrypted.
    EXPECT_FALSE(QFile::exists(databasePath() + QStringLiteral(".encrypting.tmp")));
    EXPECT_FALSE(QFile::exists(databasePath() + QStringLiteral(".plaintext.bak")));
    // The same call that could write the plain file above now has to fail, which shows the file
    // itself was encrypted and not just upgraded.
    EXPECT_THROW(test::openDirect(databasePath(), QString())->userVersion(), DatabaseException);

    auto direct = test::openDirect(databasePath());
    for (const auto &table : test::kExpectedTables) {
        const QString name = QString::fromLatin1(table.name);
        if (name == QStringLiteral("group_members")) continue; // no upgrade step creates it
        // The expected table is constant, so a copy is sorted.
        QStringList expected = table.columns;
        expected.sort();
        EXPECT_EQ(tableColumns(*direct, name), expected) << table.name;
    }

    // The indexes the reads of a chat need are made with the upgrade.
    for (const auto *index : {"idx_messages_chat_timestamp", "idx_messages_pinned", "idx_messages_media"})
        EXPECT_FALSE(isNull(direct->queryValue(QStringLiteral("SELECT name FROM sqlite_master WHERE name = ?"),
                                               {QString::fromLatin1(index)})))
            << index;

    const auto m1 = direct->queryFirst(QStringLiteral("SELECT * FROM messages WHERE id = 'm1'"));
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->text(QStringLiteral("text")), QStringLiteral("hello"));
    // The insert gave no status, so this is the default of the old table, carried over as a value.
    EXPECT_EQ(m1->text(QStringLiteral("status")), QStringLiteral("sent"));
    EXPECT_EQ(m1->text(QStringLiteral("reactions")), QStringLiteral("{}"));
    EXPECT_EQ(m1->integer(QStringLiteral("is_edited")), 0);
    // Columns that the old file lacked read as their default, or as null where they have none.
    EXPECT_FALSE(m1->optionalText(QStringLiteral("group_content_key")));
    EXPECT_EQ(m1->integer(QStringLiteral("arrived_unsealed")), 0);
    const auto m2 = direct->queryFirst(QStringLiteral("SELECT * FROM messages WHERE id = 'm2'"));
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->integer(QStringLiteral("is_read")), 1);
    EXPECT_EQ(m2->integer(QStringLiteral("timestamp")), 2000);

    const auto alice = direct->queryFirst(QStringLiteral("SELECT * FROM contacts"));
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->text(QStringLiteral("name")), QStringLiteral("Alice"));
    EXPECT_EQ(alice->integer(QStringLiteral("unread_count")), 2);
    EXPECT_EQ(alice->integer(QStringLiteral("is_last_message_mine")), 0);

    const auto task = direct->queryFirst(QStringLiteral("SELECT * FROM media_outbox"));
    // From version 18 the row comes from the old file. Below that the upgrade creates the table,
    // and it is empty.
    EXPECT_EQ(task.has_value(), param.version >= 18);
    if (task) {
        EXPECT_EQ(task->optionalText(QStringLiteral("audio_path")), QStringLiteral("/voice.m4a"));
        EXPECT_EQ(task->optionalText(QStringLiteral("image_paths")), QString());
        // Null in both forms: the full table was never given a size, and in the partial one the
        // column is added by the upgrade.
        EXPECT_FALSE(task->optionalInteger(QStringLiteral("file_size_bytes")));
    }

    auto actions = test::waitFor(database->pendingActionsDao().getAllPendingActions());
    // The table is created by the upgrade below version 20 and then has no rows.
    ASSERT_EQ(actions.size(), param.version >= 20 ? 1 : 0);
    if (param.version >= 20) {
        EXPECT_EQ(actions[0].actionData, QStringLiteral("👍"));
        // Inserted through the converted database, not the direct connection, so it takes the path
        // that the program takes. The old row had id 7, hence 8.
        auto id = test::waitFor(database->pendingActionsDao().insertAction(
            PendingActionEntryCompanion::insert(QStringLiteral("m2"), QStringLiteral("group_1"),
                                                QStringLiteral("pin"), 10)));
        EXPECT_EQ(id, 8) << "ids keep counting from the converted file";
    }
}

// Versions on either side of a change: 16 and 17 around gif_url, 17 and 18 around the outbox, 19
// before pending actions, 21 with group_content_key but no sessions, 22 with everything except
// arrived_unsealed. Version 18 runs twice, with and without the full outbox.
INSTANTIATE_TEST_SUITE_P(Versions, LegacySchemaTest,
                         ::testing::Values(LegacyCase{1, false}, LegacyCase{16, false}, LegacyCase{17, false},
                                           LegacyCase{18, true}, LegacyCase{18, false}, LegacyCase{19, false},
                                           LegacyCase{21, false}, LegacyCase{22, false}),
                         [](const auto &info) {
                             // Test names must be unique, so the suffix keeps the two cases of
                             // version 18 apart.
                             return "Version" + std::to_string(info.param.version) +
                                    (info.param.partialOutbox ? "PartialOutbox" : "");
                         });

} // namespace
} // namespace velorin
