#include "database_fixture.h"

#include "data/local/database_exception.h"
#include "data/local/database_migration.h"
#include "data/local/sql_connection.h"

#include <QFile>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using test::kTestKey;

class DatabaseMigrationTest : public test::DatabaseTest {
protected:
    QString temporary() const { return databasePath() + QStringLiteral(".encrypting.tmp"); }
    QString backup() const { return databasePath() + QStringLiteral(".plaintext.bak"); }

    void writePlainDatabase(const QString &path) const {
        test::openDirect(path, QString())
            ->executeScript(QStringLiteral("CREATE TABLE notes (body TEXT);"
                                           "INSERT INTO notes VALUES ('first'), ('Žluťoučký kůň');"
                                           "PRAGMA user_version = 7;"));
    }

    QByteArray bytesOf(const QString &path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The file opens with the key only and still holds the plain file's rows and version.
    void expectEncryptedCopyOfPlainDatabase() const {
        EXPECT_THROW(test::openDirect(databasePath(), QString())->queryValue(QStringLiteral("SELECT count(*) FROM notes")),
                     DatabaseException);
        auto keyed = test::openDirect(databasePath());
        const auto rows = keyed->query(QStringLiteral("SELECT body FROM notes ORDER BY rowid"));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].text(QStringLiteral("body")), QStringLiteral("Žluťoučký kůň"));
        EXPECT_EQ(keyed->userVersion(), 7);
        EXPECT_FALSE(QFile::exists(temporary()));
        EXPECT_FALSE(QFile::exists(backup()));
    }
};

TEST_F(DatabaseMigrationTest, AMissingFileIsLeftMissing) {
    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
    EXPECT_FALSE(QFile::exists(databasePath()));
}

TEST_F(DatabaseMigrationTest, AnUnencryptedFileIsEncryptedInPlace) {
    writePlainDatabase(databasePath());
    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
    expectEncryptedCopyOfPlainDatabase();
}

TEST_F(DatabaseMigrationTest, AKeyWithQuotesWorks) {
    writePlainDatabase(databasePath());
    const QString key = QStringLiteral("it's a 'key'");
    migrateToEncryptedDatabaseIfNeeded(databasePath(), key);
    EXPECT_EQ(test::openDirect(databasePath(), key)->userVersion(), 7);
}

TEST_F(DatabaseMigrationTest, AFileAlreadyEncryptedUnderTheKeyIsNotTouched) {
    test::openDirect(databasePath())->executeScript(QStringLiteral("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
    const QByteArray before = bytesOf(databasePath());
    int fileCalls = 0;
    DatabaseFileOperations counting{[&](const QString &, const QString &) { return ++fileCalls, true; },
                                    [&](const QString &) { return ++fileCalls, true; }};
    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey, counting);
    EXPECT_EQ(bytesOf(databasePath()), before);
    EXPECT_EQ(fileCalls, 0);
}

TEST_F(DatabaseMigrationTest, AStaleTemporaryCopyIsReplaced) {
    writePlainDatabase(databasePath());
    QFile stale(temporary());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("left over by an interrupted conversion");
    stale.close();
    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
    expectEncryptedCopyOfPlainDatabase();
}

TEST_F(DatabaseMigrationTest, AFileThatIsNoDatabaseFailsAndStaysAsItWas) {
    QFile file(databasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, '\x42'));
    file.close();
    const QByteArray before = bytesOf(databasePath());
    EXPECT_THROW(migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey), DatabaseException);
    EXPECT_EQ(bytesOf(databasePath()), before);
    EXPECT_FALSE(QFile::exists(temporary()));
}

// Which rename of the swap fails: the original moved aside, or the copy moved in.
class FailingRenameTest : public DatabaseMigrationTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailingRenameTest, PutsTheOriginalBackAndRemovesTheCopy) {
    writePlainDatabase(databasePath());
    const QByteArray original = bytesOf(databasePath());
    int renames = 0;
    auto system = DatabaseFileOperations::system();
    DatabaseFileOperations failing{[&](const QString &from, const QString &to) {
                                       if (++renames == GetParam()) return false;
                                       return system.rename(from, to);
                                   },
                                   system.remove};
    EXPECT_THROW(migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey, failing), DatabaseException);
    EXPECT_EQ(bytesOf(databasePath()), original);
    EXPECT_FALSE(QFile::exists(temporary()));
    EXPECT_FALSE(QFile::exists(backup()));

    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
    expectEncryptedCopyOfPlainDatabase();
}

INSTANTIATE_TEST_SUITE_P(Renames, FailingRenameTest, ::testing::Values(1, 2));

TEST_F(DatabaseMigrationTest, AnOriginalLeftAsBackupIsRestoredAndConverted) {
    writePlainDatabase(backup());
    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
    expectEncryptedCopyOfPlainDatabase();
}

TEST_F(DatabaseMigrationTest, ABackupThatCouldNotBeDeletedIsDeletedNextTime) {
    writePlainDatabase(databasePath());
    auto system = DatabaseFileOperations::system();
    DatabaseFileOperations keepBackup{system.rename, [&](const QString &path) {
                                          return path.endsWith(QStringLiteral(".plaintext.bak")) ? false
                                                                                                 : system.remove(path);
                                      }};
    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey, keepBackup);
    EXPECT_TRUE(QFile::exists(backup())) << "a failed deletion does not fail the conversion";
    EXPECT_EQ(test::openDirect(databasePath())->userVersion(), 7);

    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
    expectEncryptedCopyOfPlainDatabase();
}

} // namespace
} // namespace velorin
