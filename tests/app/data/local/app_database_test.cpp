#include "support/database_fixture.h"
#include "expected_schema.h"

#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/database_encryption_key.h"
#include "data/local/database_exception.h"
#include "data/local/sql_connection.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <qcoro/qcorotimer.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

namespace velorin {
namespace {

using test::kTestKey;

class AppDatabaseTest : public test::DatabaseTest {};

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
    ASSERT_TRUE(prefs->flushNow());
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
              (QStringList{"23", "index idx_contacts_chat_list", "index idx_messages_chat_timestamp", "index idx_messages_deleted",
                           "index idx_messages_media", "index idx_messages_pending", "index idx_messages_pinned", "index idx_messages_timestamp",
                           "index idx_messages_unread", "table chat_unread_counts", "table contacts",
                           "table group_members", "table local_prekeys", "table media_outbox", "table messages",
                           "table pending_actions", "table ratchet_sessions", "trigger chat_unread_counts_on_delete",
                           "trigger chat_unread_counts_on_insert", "trigger chat_unread_counts_on_update"}));

    for (const auto &table : test::kExpectedTables) {
        auto info = test::runSqlcipherCli(path, keyLine + QStringLiteral("PRAGMA table_info(%1);\n").arg(table.name));
        ASSERT_EQ(info.exitCode, 0) << info.errors.toStdString();
        EXPECT_EQ(withoutCid(lines(info.output)), table.columns) << table.name;
    }
    for (const auto &column : test::kBooleanColumns) {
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
    EXPECT_EQ(lines(indexes.output),
              (QStringList{"CREATE INDEX idx_contacts_chat_list ON contacts (last_message_timestamp) WHERE is_archived = 0 "
                           "AND is_blocked = 0",
                           "CREATE INDEX idx_messages_chat_timestamp ON messages (chat_id, timestamp)",
                           "CREATE INDEX idx_messages_deleted ON messages (text) WHERE text = 'Zpráva byla smazána'",
                           "CREATE INDEX idx_messages_media ON messages (chat_id, timestamp, id) "
                           "WHERE (image_url IS NOT NULL OR video_url IS NOT NULL)",
                           "CREATE INDEX idx_messages_pending ON messages (status) WHERE status = 'pending'",
                           "CREATE INDEX idx_messages_pinned ON messages (chat_id, timestamp, id) WHERE is_pinned = 1",
                           "CREATE INDEX idx_messages_timestamp ON messages (timestamp)",
                           "CREATE INDEX idx_messages_unread ON messages (chat_id, is_read) WHERE is_read = 0"}));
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

// Counts the copies of what a job holds that were let go off the UI thread.
class ReleaseThreadProbe {
public:
    explicit ReleaseThreadProbe(std::atomic<int> *offUiThread) : m_offUiThread(offUiThread) {}
    ~ReleaseThreadProbe() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++*m_offUiThread;
    }
    ReleaseThreadProbe(const ReleaseThreadProbe &) = delete;
    ReleaseThreadProbe &operator=(const ReleaseThreadProbe &) = delete;

private:
    std::atomic<int> *m_offUiThread;
};

// A statement's job and its answer may hold UI-thread objects (the awaiting
// coroutine's event is one): they must never be destroyed on the worker,
// whichever of the two threads finishes with them last. The worker often
// does, so a few hundred statements show it every time.
TEST_F(AppDatabaseTest, WhatAStatementHoldsIsLetGoOnTheUiThread) {
    auto database = makeDatabase();
    std::atomic<int> offUiThread{0};
    for (int i = 0; i < 300; ++i) {
        auto probe = std::make_shared<ReleaseThreadProbe>(&offUiThread);
        auto job = [probe = std::move(probe)](SqlConnection &c) { return c.userVersion(); };
        test::waitFor(database->run(std::move(job)));
    }
    EXPECT_EQ(offUiThread.load(), 0);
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
    EXPECT_EQ(test::waitFor(database.run([](SqlConnection &c) { return c.userVersion(); })), 23);
    EXPECT_EQ(calls, 2);
}

TEST_F(AppDatabaseTest, AFolderTheProgramMayNotWriteIsNamedInTheFailure) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes any folder";
    const QString folder = tempPath(QStringLiteral("readonly"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    auto database = makeDatabase(folder + QStringLiteral("/app_database.sqlite"));
    try {
        test::waitFor(database->run([](SqlConnection &c) { return c.userVersion(); }));
        ADD_FAILURE() << "the database opened";
    } catch (const DatabaseException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Velorin cannot write to its data folder %1. Make sure the folder "
                                                  "belongs to you and can be written to, then restart Velorin.")
                                       .arg(QDir::toNativeSeparators(folder)));
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
        // Version 19 without the messages table: step 20 creates its table,
        // then step 21 cannot add its column. The contacts have what the
        // chat list's index reads, as every file of that version has.
        direct->executeScript(QStringLiteral("CREATE TABLE contacts (phone TEXT NOT NULL, name TEXT NOT NULL, "
                                             "last_message_timestamp INTEGER, is_archived INTEGER, is_blocked INTEGER);"
                                             "PRAGMA user_version = 19;"));
    }
    auto database = makeDatabase();
    EXPECT_THROW(test::waitFor(database->run([](SqlConnection &c) { return c.userVersion(); })), DatabaseException);
    {
        auto direct = test::openDirect(databasePath());
        EXPECT_EQ(direct->userVersion(), 19);
        EXPECT_TRUE(isNull(direct->queryValue(
            QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'pending_actions'"))))
            << "the step before the failed one was undone";
        direct->executeScript(QStringLiteral("CREATE TABLE messages (id TEXT NOT NULL PRIMARY KEY, chat_id TEXT, "
                                             "text TEXT, timestamp INTEGER, status TEXT, is_read INTEGER, "
                                             "is_pinned INTEGER);"));
    }
    EXPECT_EQ(test::waitFor(database->run([](SqlConnection &c) { return c.userVersion(); })), 23);
    auto direct = test::openDirect(databasePath());
    for (const auto *table : {"pending_actions", "ratchet_sessions", "local_prekeys"})
        EXPECT_FALSE(isNull(direct->queryValue(QStringLiteral("SELECT name FROM sqlite_master WHERE name = ?"),
                                               {QString::fromLatin1(table)})))
            << table;
    // Its messages have no media columns: every index but the one of the
    // media is made.
    EXPECT_FALSE(isNull(direct->queryValue(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'idx_messages_pinned'"))));
    EXPECT_TRUE(isNull(direct->queryValue(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'idx_messages_media'"))));
}

// A file of this version written before the index of the chats' photos and
// videos existed gets it at its next opening, keeping its version, and the
// gallery's read uses it.
TEST_F(AppDatabaseTest, AFileWithoutTheMediaIndexGetsItAtItsNextOpening) {
    auto database = makeDatabase();
    auto photo = MessageEntryCompanion::insert(QStringLiteral("p1"), QStringLiteral("a"), QStringLiteral("a"),
                                               QStringLiteral("📷"), 1);
    photo.imageUrl = std::optional<QString>(QStringLiteral("https://server/p1.jpg"));
    test::waitFor(database->messageDao().insertMessage(photo));
    test::waitFor(database->messageDao().insertMessage(
        MessageEntryCompanion::insert(QStringLiteral("t1"), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("hi"), 2)));
    database.reset();
    test::openDirect(databasePath())->executeScript(QStringLiteral("DROP INDEX idx_messages_media;"));

    database = makeDatabase();
    const auto media = test::waitFor(database->messageDao().getPhotoAndVideoPage(QStringLiteral("a"), std::nullopt, 10));
    ASSERT_EQ(media.size(), 1);
    EXPECT_EQ(media.first().id, QStringLiteral("p1"));
    const auto [version, made] = test::waitFor(database->run([](SqlConnection &c) {
        return std::pair{c.userVersion(), !isNull(c.queryValue(
                                              QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'idx_messages_media'")))};
    }));
    EXPECT_EQ(version, 23);
    EXPECT_TRUE(made);
}

TEST_F(AppDatabaseTest, AnotherProgramsUnencryptedFileIsLeftAloneAndTheOpeningSaysSo) {
    test::openDirect(databasePath(), QString())
        ->executeScript(QStringLiteral("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');"
                                       "PRAGMA user_version = 22;"));
    QFile file(databasePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    auto database = makeDatabase();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            test::waitFor(database->run([](SqlConnection &c) { return c.userVersion(); }));
            ADD_FAILURE() << "the database opened";
        } catch (const DatabaseException &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("not this program's database"))) << error.what();
        }
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(test::openDirect(databasePath(), QString())->queryValue(QStringLiteral("SELECT body FROM notes")),
              SqlValue(QStringLiteral("mine")));
}

TEST_F(AppDatabaseTest, CommitsGoToAWriteAheadLogThatIsSyncedAtEveryCommit) {
    auto database = makeDatabase();
    const auto settings = test::waitFor(database->run([](SqlConnection &c) {
        return QStringList{std::get<QString>(c.queryValue(QStringLiteral("PRAGMA journal_mode"))),
                           QString::number(std::get<qint64>(c.queryValue(QStringLiteral("PRAGMA synchronous"))))};
    }));
    // 2 is FULL: a commit returns only once its log is on disk.
    EXPECT_EQ(settings, (QStringList{"wal", "2"}));
}

} // namespace
} // namespace velorin
