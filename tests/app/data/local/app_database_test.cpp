#include "database_fixture.h"

#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/database_encryption_key.h"
#include "data/local/database_exception.h"
#include "data/local/sql_connection.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/wait_for.h"

#include <QFile>
#include <qcoro/qcorotimer.h>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using test::kTestKey;

class AppDatabaseTest : public test::DatabaseTest {};

// Each table as its Part declares it: "name|type|notnull|default|pk" per column.
struct ExpectedTable {
    const char *name;
    QStringList columns;
};

const ExpectedTable kExpectedTables[] = {
    {"messages",
     {"id|TEXT|1||1", "chat_id|TEXT|1||0", "sender|TEXT|1||0", "text|TEXT|1||0", "timestamp|INTEGER|1||0",
      "status|TEXT|1|'sent'|0", "is_read|INTEGER|1|0|0", "reactions|TEXT|1|'{}'|0", "image_url|TEXT|0||0",
      "video_url|TEXT|0||0", "audio_url|TEXT|0||0", "gif_url|TEXT|0||0", "reply_to_id|TEXT|0||0",
      "audio_samples|TEXT|0||0", "is_edited|INTEGER|1|0|0", "is_pinned|INTEGER|1|0|0",
      "is_file_pinned|INTEGER|1|0|0", "poll_data|TEXT|0||0", "event_data|TEXT|0||0", "location_data|TEXT|0||0",
      "pending_decrypt_ciphertext|TEXT|0||0", "file_url|TEXT|0||0", "file_name|TEXT|0||0",
      "file_size_bytes|INTEGER|0||0", "group_content_key|TEXT|0||0"}},
    {"contacts",
     {"phone|TEXT|1||1", "name|TEXT|1||0", "profile_photo_url|TEXT|0||0", "last_message|TEXT|1|''|0",
      "last_message_timestamp|INTEGER|0||0", "unread_count|INTEGER|1|0|0", "category|TEXT|0||0",
      "is_archived|INTEGER|1|0|0", "muted_until|INTEGER|0||0", "is_blocked|INTEGER|1|0|0",
      "is_manual_name|INTEGER|1|0|0", "last_message_status|TEXT|0||0", "is_last_message_mine|INTEGER|1|0|0"}},
    {"group_members", {"group_id|TEXT|1||1", "user_phone|TEXT|1||2"}},
    {"media_outbox",
     {"id|TEXT|1||1", "my_phone|TEXT|1||0", "contact_phone|TEXT|1||0", "image_paths|TEXT|0||0",
      "video_paths|TEXT|0||0", "gif_paths|TEXT|0||0", "audio_path|TEXT|0||0", "audio_samples|TEXT|0||0",
      "file_path|TEXT|0||0", "file_name|TEXT|0||0", "file_size_bytes|INTEGER|0||0", "reply_to_id|TEXT|0||0",
      "status|TEXT|1|'pending'|0", "created_at|INTEGER|1||0"}},
    {"pending_actions",
     {"id|INTEGER|1||1", "message_id|TEXT|1||0", "room_id|TEXT|1||0", "action_type|TEXT|1||0",
      "action_data|TEXT|0||0", "created_at|INTEGER|1||0"}},
    {"ratchet_sessions",
     {"address|TEXT|1||1", "state|TEXT|1||0", "version|INTEGER|1|0|0", "pending_initial_header|TEXT|0||0",
      "updated_at|INTEGER|1||0"}},
    {"local_prekeys",
     {"kind|TEXT|1||1", "key_id|INTEGER|1||2", "public_key|TEXT|1||0", "private_key|TEXT|1||0",
      "signature|TEXT|0||0", "created_at|INTEGER|1||0"}},
};

const QStringList kBooleanColumns = {"messages.is_read",        "messages.is_edited",      "messages.is_pinned",
                                     "messages.is_file_pinned", "contacts.is_archived",    "contacts.is_blocked",
                                     "contacts.is_manual_name", "contacts.is_last_message_mine"};

QStringList lines(const QString &text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList withoutCid(const QStringList &rows) {
    QStringList out;
    for (const auto &row : rows) out.append(row.section(QLatin1Char('|'), 1));
    return out;
}

TEST_F(AppDatabaseTest, ANewFileOpensWithTheCommandLineToolAndTheStoredKeyAndHoldsTheWholeSchema) {
    auto store = std::make_shared<test::FakeSecureStorage>();
    const QString prefsFile = tempPath(QStringLiteral("shared_preferences.json"));
    auto prefs = std::make_shared<Preferences>(prefsFile);
    prefs->setString(QStringLiteral("unrelated"), QStringLiteral("value"));
    auto keys = std::make_shared<DatabaseEncryptionKey>(store, prefs);
    const QString path = databasePath();
    AppDatabase database(path, [keys, path] { return keys->getOrCreate(path); });

    EXPECT_FALSE(QFile::exists(path)) << "nothing is opened before the first statement";
    test::waitFor(database.run([](SqlConnection &c) { return c.userVersion(); }));
    ASSERT_TRUE(QFile::exists(path));

    const QString key = store->entries.value(QString::fromLatin1(DatabaseEncryptionKey::kSecureStoreEntry));
    ASSERT_EQ(key.size(), 64);
    QFile prefsText(prefsFile);
    ASSERT_TRUE(prefsText.open(QIODevice::ReadOnly));
    EXPECT_FALSE(prefsText.readAll().contains(key.toLatin1()));

    const QString keyLine = QStringLiteral("PRAGMA key = '%1';\n").arg(key);
    auto plain = test::runSqlcipherCli(path, QStringLiteral("SELECT count(*) FROM sqlite_master;\n"));
    if (!plain.available) GTEST_SKIP() << "the sqlcipher command-line tool is not installed";
    EXPECT_NE(plain.exitCode, 0) << "without the key the file must not read: " << plain.output.toStdString();

    auto master = test::runSqlcipherCli(
        path, keyLine + QStringLiteral("PRAGMA user_version;\n"
                                       "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                                       "ORDER BY type, name;\n"));
    ASSERT_EQ(master.exitCode, 0) << master.errors.toStdString();
    EXPECT_EQ(lines(master.output),
              (QStringList{"22", "index idx_messages_chat_id", "index idx_messages_timestamp", "table contacts",
                           "table group_members", "table local_prekeys", "table media_outbox", "table messages",
                           "table pending_actions", "table ratchet_sessions"}));

    for (const auto &table : kExpectedTables) {
        auto info = test::runSqlcipherCli(path, keyLine + QStringLiteral("PRAGMA table_info(%1);\n").arg(table.name));
        ASSERT_EQ(info.exitCode, 0) << info.errors.toStdString();
        EXPECT_EQ(withoutCid(lines(info.output)), table.columns) << table.name;
    }
    for (const auto &column : kBooleanColumns) {
        const auto table = column.section(QLatin1Char('.'), 0, 0);
        const auto name = column.section(QLatin1Char('.'), 1);
        auto sql = test::runSqlcipherCli(
            path, keyLine + QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1';\n").arg(table));
        EXPECT_TRUE(sql.output.contains(QStringLiteral("CHECK (\"%1\" IN (0, 1))").arg(name)))
            << column.toStdString();
    }
    auto autoincrement = test::runSqlcipherCli(
        path, keyLine + QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'pending_actions';\n"));
    EXPECT_TRUE(autoincrement.output.contains(QStringLiteral("PRIMARY KEY AUTOINCREMENT")));
    auto indexes = test::runSqlcipherCli(
        path, keyLine + QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                       "ORDER BY name;\n"));
    EXPECT_EQ(lines(indexes.output), (QStringList{"CREATE INDEX idx_messages_chat_id ON messages (chat_id)",
                                                  "CREATE INDEX idx_messages_timestamp ON messages (timestamp)"}));
}

TEST_F(AppDatabaseTest, StatementsRunInTheOrderIssued) {
    auto database = makeDatabase();
    std::vector<QCoro::Task<qint64>> tasks;
    for (int i = 0; i < 20; ++i) {
        tasks.push_back(database->run([i](SqlConnection &c) {
            c.execute(QStringLiteral("INSERT INTO group_members (group_id, user_phone) VALUES (?, ?)"),
                      {QStringLiteral("g"), QString::number(i)});
            return std::get<qint64>(c.queryValue(QStringLiteral("SELECT count(*) FROM group_members")));
        }));
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(test::waitFor(std::move(tasks[std::size_t(i)])), i + 1);
}

QCoro::Task<QString> failingKey() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw DatabaseException(QStringLiteral("store is down"));
}

TEST_F(AppDatabaseTest, AFailedOpeningFailsItsStatementsAndTheNextStatementTriesAgain) {
    int calls = 0;
    AppDatabase database(databasePath(), [&calls]() -> QCoro::Task<QString> {
        ++calls;
        if (calls == 1) return failingKey();
        return [](QString key) -> QCoro::Task<QString> { co_return key; }(kTestKey);
    });
    auto first = database.run([](SqlConnection &c) { return c.userVersion(); });
    auto second = database.run([](SqlConnection &c) { return c.userVersion(); });
    EXPECT_THROW(test::waitFor(std::move(first)), DatabaseException);
    EXPECT_THROW(test::waitFor(std::move(second)), DatabaseException);
    EXPECT_EQ(test::waitFor(database.run([](SqlConnection &c) { return c.userVersion(); })), 22);
    EXPECT_EQ(calls, 2);
}

TEST_F(AppDatabaseTest, AFileUnderAnotherKeyIsLeftAloneAndTheOpeningFails) {
    test::waitFor(makeDatabase()->execute([](SqlConnection &c) {
        c.execute(QStringLiteral("INSERT INTO group_members VALUES ('g', '1')"));
    }));
    QFile file(databasePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    auto other = makeDatabase({}, QString(64, QLatin1Char('f')));
    EXPECT_THROW(test::waitFor(other->run([](SqlConnection &c) { return c.userVersion(); })), DatabaseException);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_FALSE(QFile::exists(databasePath() + QStringLiteral(".encrypting.tmp")));
}

TEST_F(AppDatabaseTest, AClosedDatabaseRefusesStatements) {
    auto database = makeDatabase();
    test::waitFor(database->run([](SqlConnection &c) { return c.userVersion(); }));
    database->close();
    EXPECT_THROW(test::waitFor(database->run([](SqlConnection &c) { return c.userVersion(); })), DatabaseException);
}

TEST_F(AppDatabaseTest, AFailedUpgradeLeavesTheFileAsItWasAndCanBeRetried) {
    {
        auto direct = test::openDirect(databasePath());
        // Version 20 without the messages table: step 21 cannot add its column.
        direct->executeScript(QStringLiteral("CREATE TABLE contacts (phone TEXT NOT NULL, name TEXT NOT NULL);"
                                             "PRAGMA user_version = 20;"));
    }
    auto database = makeDatabase();
    EXPECT_THROW(test::waitFor(database->run([](SqlConnection &c) { return c.userVersion(); })), DatabaseException);
    {
        auto direct = test::openDirect(databasePath());
        EXPECT_EQ(direct->userVersion(), 20);
        EXPECT_TRUE(isNull(direct->queryValue(
            QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'ratchet_sessions'"))));
        direct->executeScript(QStringLiteral("CREATE TABLE messages (id TEXT NOT NULL PRIMARY KEY);"));
    }
    EXPECT_EQ(test::waitFor(database->run([](SqlConnection &c) { return c.userVersion(); })), 22);
}

} // namespace
} // namespace velorin
