/*
 * Runs migrateToEncryptedDatabaseIfNeeded on files prepared at the database path and checks that
 * the result is either a complete encrypted database or the original, byte for byte. The
 * conversion writes an encrypted copy beside the original, moves the original aside as a backup,
 * moves the copy in and then deletes the backup. DatabaseFileOperations carries the renaming,
 * deleting and copying, so a test can make one of these steps fail or count them. After a failed
 * step most tests run the conversion again with the real operations, which shows that the failure
 * left a state that can still be converted.
 */
#include "support/database_fixture.h"

#include "data/local/database_exception.h"
#include "data/local/database_migration.h"
#include "data/local/database_schema.h"
#include "data/local/sql_connection.h"

#include <QFile>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using test::kTestKey;

// An unencrypted file of this program's current schema with a row in every table.
QString ownDatabase() {
    return DatabaseSchema::allSchemaEntities().join(QLatin1Char(';')) +
           QStringLiteral(";INSERT INTO messages (id, chat_id, sender, text, timestamp) VALUES "
                          "('m1', '420111', '420111', 'first', 1), ('m2', '420111', '420222', 'Žluťoučký kůň', 2);"
                          "INSERT INTO contacts (phone, name) VALUES ('420111', 'Alice');"
                          "INSERT INTO group_members VALUES ('group_1', '420111');"
                          "INSERT INTO media_outbox (id, my_phone, contact_phone, created_at) VALUES ('t', '1', '2', 3);"
                          "INSERT INTO pending_actions (message_id, room_id, action_type, created_at) "
                          "VALUES ('m1', '420111', 'pin', 4);"
                          "INSERT INTO ratchet_sessions (address, state, updated_at) VALUES ('420111.1', '{}', 5);"
                          "INSERT INTO local_prekeys (kind, key_id, public_key, private_key, created_at) "
                          "VALUES ('signed', 1, 'pub', 'priv', 6);"
                          "PRAGMA user_version = 23;");
}

// Adds to the database fixture the names of the two files a conversion leaves when it is
// interrupted, and the helpers that compare a database before and after.
class DatabaseMigrationTest : public test::DatabaseTest {
protected:
    // Both suffixes must be the ones the migration uses. With any other, the checks that no such
    // file is left would pass without looking at the right one.
    QString temporary() const { return databasePath() + QStringLiteral(".encrypting.tmp"); }
    QString backup() const { return databasePath() + QStringLiteral(".plaintext.bak"); }

    void writePlainDatabase(const QString &path) const { test::openDirect(path, QString())->executeScript(ownDatabase()); }

    // Every row of every table, in a form that compares across files.
    static QStringList contentOf(SqlConnection &connection) {
        // Each row becomes one string, such as "notes:first" for the row 'first' in table notes.
        // Sorting by table name and then by rowid gives two files with the same rows the same
        // list. A table made WITHOUT ROWID could not be read this way, as the query names rowid.
        QStringList content;
        for (const auto &table : connection.query(
                 QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
            const QString name = table.text(QStringLiteral("name"));
            for (const auto &row : connection.query(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(name))) {
                QStringList values;
                for (int i = 0; i < row.size(); ++i)
                    values.append(isNull(row.at(i)) ? QStringLiteral("NULL")
                                                    : row.optionalText(row.columnNames().at(i)).value_or(QString()));
                content.append(name + QLatin1Char(':') + values.join(QLatin1Char('|')));
            }
        }
        // The strings hold nothing of the connection, so a list taken from the plain file can be
        // compared after that file has been replaced.
        return content;
    }

    // A file that is missing or cannot be opened gives an empty array, the same as an empty file.
    QByteArray bytesOf(const QString &path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The file opens with the key only and still holds the plain file's rows and version.
    void expectEncryptedCopyOfPlainDatabase() const {
        // Asking for the version makes SQLite read the file's first page. Without the key those
        // bytes are no database, and that is where the exception comes from.
        EXPECT_THROW(test::openDirect(databasePath(), QString())->userVersion(), DatabaseException);
        auto keyed = test::openDirect(databasePath());
        const auto rows = keyed->query(QStringLiteral("SELECT text FROM messages ORDER BY rowid"));
        // Has to end the helper on a wrong count, because the next check reads the second row by
        // its index.
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].text(QStringLiteral("text")), QStringLiteral("Žluťoučký kůň"));
        // The version is stored in the file's header, not in a table, so matching rows alone would
        // not show that it was carried over.
        EXPECT_EQ(keyed->userVersion(), 23);
        EXPECT_FALSE(QFile::exists(temporary()));
        EXPECT_FALSE(QFile::exists(backup()));
    }
};

TEST_F(DatabaseMigrationTest, AMissingFileIsLeftMissing) {
    // A path without a file is no error: the call returns, and it must not leave an empty database
    // behind, as opening the path with SQLite could.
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
    // The quotes would end an SQL string early if the key were pasted into a statement as it is.
    // Reading the version under the same key shows that the file was encrypted with the whole key
    // and not with a part of it.
    const QString key = QStringLiteral("it's a 'key'");
    migrateToEncryptedDatabaseIfNeeded(databasePath(), key);
    EXPECT_EQ(test::openDirect(databasePath(), key)->userVersion(), 23);
}

TEST_F(DatabaseMigrationTest, AFileAlreadyEncryptedUnderTheKeyIsNotTouched) {
    test::openDirect(databasePath())->executeScript(QStringLiteral("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
    const QByteArray before = bytesOf(databasePath());
    int fileCalls = 0;
    DatabaseFileOperations counting{[&](const QString &, const QString &) { return ++fileCalls, true; },
                                    [&](const QString &) { return ++fileCalls, true; },
                                    [&](SqlConnection &, const QString &, const QString &) { ++fileCalls; }};
    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey, counting);
    // The bytes are compared as well as the calls, since a write through an open connection would
    // pass none of the three operations.
    EXPECT_EQ(bytesOf(databasePath()), before);
    EXPECT_EQ(fileCalls, 0);
}

TEST_F(DatabaseMigrationTest, AStaleTemporaryCopyIsReplaced) {
    writePlainDatabase(databasePath());
    // Text that is no database lies where the copy is to be written. The conversion has to clear
    // it away first, since SQLite cannot attach such a file as a database.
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
    // These bytes have neither the header of an unencrypted SQLite file nor a page that opens
    // under the key, so there is nothing to convert and nothing to accept.
    file.write(QByteArray(8192, '\x42'));
    file.close();
    const QByteArray before = bytesOf(databasePath());
    EXPECT_THROW(migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey), DatabaseException);
    EXPECT_EQ(bytesOf(databasePath()), before);
    EXPECT_FALSE(QFile::exists(temporary()));
}

// Which rename of the swap fails: the original moved aside, or the copy moved in.
class FailingRenameTest : public DatabaseMigrationTest, public ::testing::WithParamInterface<int> {};

// The parameter is the number of the rename that fails, counted from 1. With 1 the original never
// leaves its place. With 2 it already lies under the backup name when the copy cannot be moved in,
// so it has to be brought back.
TEST_P(FailingRenameTest, PutsTheOriginalBackAndRemovesTheCopy) {
    writePlainDatabase(databasePath());
    const QByteArray original = bytesOf(databasePath());
    int renames = 0;
    auto system = DatabaseFileOperations::system();
    DatabaseFileOperations failing{[&](const QString &from, const QString &to) {
                                       // Only the call whose number equals the parameter fails. A
                                       // third rename, such as the one that puts the original
                                       // back, goes through to the real operation.
                                       if (++renames == GetParam()) return false;
                                       return system.rename(from, to);
                                   },
                                   system.remove, system.writeEncryptedCopy};
    EXPECT_THROW(migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey, failing), DatabaseException);
    EXPECT_EQ(bytesOf(databasePath()), original);
    EXPECT_FALSE(QFile::exists(temporary()));
    EXPECT_FALSE(QFile::exists(backup()));

    // The same file is converted with the real operations, so the undone attempt has left nothing
    // that stands in the way.
    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
    expectEncryptedCopyOfPlainDatabase();
}

INSTANTIATE_TEST_SUITE_P(Renames, FailingRenameTest, ::testing::Values(1, 2));

TEST_F(DatabaseMigrationTest, AnOriginalLeftAsBackupIsRestoredAndConverted) {
    // This is the state after a stop between the two renames: nothing at the database path, and
    // the plain original under the backup name. Treating it as a missing file would lose every
    // row.
    writePlainDatabase(backup());
    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
    expectEncryptedCopyOfPlainDatabase();
}

TEST_F(DatabaseMigrationTest, ABackupThatCouldNotBeDeletedIsDeletedNextTime) {
    writePlainDatabase(databasePath());
    auto system = DatabaseFileOperations::system();
    // Refuses to delete the backup alone. Other deletions, such as that of a temporary copy, still
    // reach the real operation, so one step fails and no more.
    DatabaseFileOperations keepBackup{system.rename, [&](const QString &path) {
                                          return path.endsWith(QStringLiteral(".plaintext.bak")) ? false
                                                                                                 : system.remove(path);
                                      },
                                      system.writeEncryptedCopy};
    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey, keepBackup);
    EXPECT_TRUE(QFile::exists(backup())) << "a failed deletion does not fail the conversion";
    // The encrypted file is already in place although the backup is still there, so the next run
    // meets both files at once and must not take the old backup for the original.
    EXPECT_EQ(test::openDirect(databasePath())->userVersion(), 23);

    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
    expectEncryptedCopyOfPlainDatabase();
}

// What lies at the database path unencrypted: only this program's own file is converted.
struct PlainFileCase {
    const char *name;
    // A plain function pointer takes both ownDatabase and the lambdas without captures. The script
    // is built when the test calls it, not when the cases are listed.
    QString (*script)();
    // Empty when the file is converted; else a piece of the error's text.
    const char *refusal;
};

class PlainFileTest : public DatabaseMigrationTest, public ::testing::WithParamInterface<PlainFileCase> {};

// For an accepted file the content, the version and the need for a key are checked; for a refused
// one, that its bytes are the same and that the message names the reason. Neither outcome may
// leave a temporary copy or a backup.
TEST_P(PlainFileTest, OnlyThisProgramsFileIsConvertedAndAnyOtherIsLeftAsItIs) {
    const auto &param = GetParam();
    test::openDirect(databasePath(), QString())->executeScript(param.script());
    // Read right after the script has run, so a refusal is measured against the file as the script
    // left it.
    const QByteArray before = bytesOf(databasePath());
    const QStringList rows = contentOf(*test::openDirect(databasePath(), QString()));

    if (QString::fromLatin1(param.refusal).isEmpty()) {
        migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
        EXPECT_THROW(test::openDirect(databasePath(), QString())->userVersion(), DatabaseException);
        auto keyed = test::openDirect(databasePath());
        EXPECT_EQ(contentOf(*keyed), rows);
        EXPECT_EQ(keyed->userVersion(), 23);
    } else {
        try {
            migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
            // Reached only when nothing was thrown. The call stands in a try block instead of
            // EXPECT_THROW because the text of the message is checked too.
            ADD_FAILURE() << "the file was converted";
        } catch (const DatabaseException &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("not this program's database"))) << error.what();
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(param.refusal))) << error.what();
        }
        EXPECT_EQ(bytesOf(databasePath()), before);
    }
    EXPECT_FALSE(QFile::exists(temporary()));
    EXPECT_FALSE(QFile::exists(backup()));
}

// Each refused file fails one condition that the others may meet. An empty database at version 23
// shows that the version is not enough, and the program's own tables at version 0 or 24 show that
// the tables are not enough either.
INSTANTIATE_TEST_SUITE_P(
    Files, PlainFileTest,
    ::testing::Values(
        PlainFileCase{"ForeignSchema",
                      [] {
                          return QStringLiteral("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('first');"
                                                "PRAGMA user_version = 7;");
                      },
                      "no table messages"},
        PlainFileCase{"NoTablesAtTheCurrentVersion", [] { return QStringLiteral("PRAGMA user_version = 23;"); },
                      "no table messages"},
        PlainFileCase{"ForeignTablesOfTheSameNames",
                      [] {
                          // Two tables have the names of the program's own, so looking for table
                          // names would accept this file; the missing column chat_id gives it
                          // away.
                          return QStringLiteral("CREATE TABLE messages (id TEXT, body TEXT);"
                                                "CREATE TABLE contacts (phone TEXT, name TEXT);"
                                                "INSERT INTO messages VALUES ('1', 'hello');"
                                                "PRAGMA user_version = 3;");
                      },
                      "table messages has no column chat_id"},
        PlainFileCase{"OwnTablesWithoutAVersion",
                      [] { return ownDatabase() + QStringLiteral("PRAGMA user_version = 0;"); },
                      "schema version 0 is unknown"},
        PlainFileCase{"OwnTablesOfANewerVersion",
                      [] { return ownDatabase() + QStringLiteral("PRAGMA user_version = 24;"); },
                      "schema version 24 is unknown"},
        PlainFileCase{"TheCurrentVersionWithoutTheSessionTables",
                      [] {
                          // Version and messages table are right here, so a check that stops at
                          // the first tables would convert a file that lacks two others.
                          return ownDatabase() +
                                 QStringLiteral("DROP TABLE ratchet_sessions; DROP TABLE local_prekeys;");
                      },
                      "no table ratchet_sessions"},
        PlainFileCase{"ThisProgramsFile", ownDatabase, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A copy that does not read back whole, with the key and the user version,
// never replaces the original.
struct FaultyCopy {
    const char *name;
    // Takes the place of writeEncryptedCopy: it gets the open plain database, the path where the
    // copy belongs and the key, and leaves a copy with one thing wrong.
    std::function<void(SqlConnection &plain, const QString &copy, const QString &key)> write;
};

// The first half stays as it was, so the key is right and the beginning is intact; what is wrong
// is the missing rest.
void cutInHalf(const QString &path) {
    QFile file(path);
    if (!file.resize(file.size() / 2)) throw DatabaseException(QStringLiteral("could not cut the copy"));
}

// Overwrites a few bytes of the last page, which holds rows: the schema and
// the user version still read.
void damageLastPage(const QString &path) {
    // The 16 zero bytes start 924 bytes before the end: in a file of 40960 bytes they cover 40036
    // to 40051. SQLCipher by default keeps a check value with each page, so the changed page no
    // longer verifies when it is read.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(file.size() - 1024 + 100) ||
        file.write(QByteArray(16, '\0')) != 16)
        throw DatabaseException(QStringLiteral("could not damage the copy"));
}

const FaultyCopy kFaultyCopies[] = {
    {"UnderAnotherKey",
     [](SqlConnection &plain, const QString &copy, const QString &) {
         // Writes a complete copy but ignores the key it was given. Only opening the copy again
         // under the right key can reveal this.
         DatabaseFileOperations::system().writeEncryptedCopy(plain, copy, QString(64, QLatin1Char('f')));
     }},
    {"WithoutTheUserVersion",
     [](SqlConnection &plain, const QString &copy, const QString &key) {
         // These are the steps of a copy with one left out: sqlcipher_export carries over the
         // schema and the rows but not user_version, so the new file stays at 0 instead of 23.
         plain.execute(QStringLiteral("ATTACH DATABASE ? AS encrypted KEY ?"), {copy, key});
         plain.queryValue(QStringLiteral("SELECT sqlcipher_export('encrypted')"));
         plain.executeScript(QStringLiteral("DETACH DATABASE encrypted"));
     }},
    {"CutShort",
     [](SqlConnection &plain, const QString &copy, const QString &key) {
         DatabaseFileOperations::system().writeEncryptedCopy(plain, copy, key);
         cutInHalf(copy);
     }},
    {"WithADamagedPage",
     [](SqlConnection &plain, const QString &copy, const QString &key) {
         DatabaseFileOperations::system().writeEncryptedCopy(plain, copy, key);
         damageLastPage(copy);
     }},
};

class FaultyCopyTest : public DatabaseMigrationTest, public ::testing::WithParamInterface<FaultyCopy> {};

// Each copy is written without an error being reported, so the conversion has to find the fault by
// reading the copy back before it swaps the files.
TEST_P(FaultyCopyTest, IsRemovedAndTheOriginalStays) {
    writePlainDatabase(databasePath());
    // The recursive query counts i from 1 to 500 and adds 'member 1' to 'member 500'. The file
    // grows by several pages of rows, so halving it or damaging its last page hits data.
    test::openDirect(databasePath(), QString())
        ->executeScript(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                                       "INSERT INTO group_members SELECT 'group_1', 'member ' || i FROM n;"));
    // Taken after the extra rows are in; an earlier snapshot would differ from the file even if
    // the migration left it alone.
    const QByteArray original = bytesOf(databasePath());
    auto files = DatabaseFileOperations::system();
    // Only the copying is replaced. Renaming and deleting stay real, so the clean-up checked below
    // is the real one.
    files.writeEncryptedCopy = GetParam().write;
    EXPECT_THROW(migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey, files), DatabaseException);
    EXPECT_EQ(bytesOf(databasePath()), original);
    EXPECT_FALSE(QFile::exists(temporary()));
    EXPECT_FALSE(QFile::exists(backup()));

    migrateToEncryptedDatabaseIfNeeded(databasePath(), kTestKey);
    expectEncryptedCopyOfPlainDatabase();
}

INSTANTIATE_TEST_SUITE_P(Copies, FaultyCopyTest, ::testing::ValuesIn(kFaultyCopies),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace velorin
