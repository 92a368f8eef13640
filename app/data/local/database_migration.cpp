#include "data/local/database_migration.h"

#include "data/local/database_exception.h"
#include "data/local/database_schema.h"
#include "data/local/sql_connection.h"

#include <QFile>

#include <chrono>
#include <mutex>

namespace velorin {

namespace {

constexpr const char *kTemporarySuffix = ".encrypting.tmp";
constexpr const char *kBackupSuffix = ".plaintext.bak";
// Another connection to the file may be writing; wait for it like the worker does.
constexpr std::chrono::milliseconds kBusyTimeout{10000};

// Two database objects of one process may open the same file at once.
std::mutex &conversionMutex() {
    static std::mutex mutex;
    return mutex;
}

void applyKey(SqlConnection &connection, const QString &key) {
    connection.executeScript(QStringLiteral("PRAGMA key = '") + quotedSqlText(key) + QStringLiteral("';"));
}

std::unique_ptr<SqlConnection> openExisting(const QString &file, SqlConnection::Mode mode) {
    auto connection = SqlConnection::open(file, mode);
    connection->setBusyTimeout(kBusyTimeout);
    return connection;
}

// The user version when the file opens with `key`; none when the library
// says it is not a database under that key. Other failures (a lock held too
// long, a read error) are raised: they say nothing about the encryption.
std::optional<int> probe(const QString &file, const QString &key) {
    try {
        auto connection = openExisting(file, SqlConnection::Mode::ReadWrite);
        applyKey(*connection, key);
        connection->queryValue(QStringLiteral("SELECT count(*) FROM sqlite_master;"));
        return connection->userVersion();
    } catch (const DatabaseException &error) {
        if (SqlConnection::isNotADatabase(error)) return std::nullopt;
        throw;
    }
}

// The copy opens with the key, every page of it reads and it carries the
// original's user version: only then may it replace the original.
bool readsBack(const QString &copy, const QString &key, int userVersion) {
    try {
        auto connection = openExisting(copy, SqlConnection::Mode::ReadWrite);
        applyKey(*connection, key);
        const auto check = connection->queryValue(QStringLiteral("PRAGMA quick_check"));
        return check == SqlValue(QStringLiteral("ok")) && connection->userVersion() == userVersion;
    } catch (const DatabaseException &) {
        return false;
    }
}

void exportEncrypted(SqlConnection &plain, const QString &copy, const QString &key) {
    const int userVersion = plain.userVersion();
    plain.execute(QStringLiteral("ATTACH DATABASE ? AS encrypted KEY ?"), {copy, key});
    plain.queryValue(QStringLiteral("SELECT sqlcipher_export('encrypted')"));
    // The export copies tables and rows but not the schema version.
    plain.executeScript(QStringLiteral("PRAGMA encrypted.user_version = %1").arg(userVersion));
    plain.executeScript(QStringLiteral("DETACH DATABASE encrypted"));
}

// Writes the encrypted copy of the program's own unencrypted file; answers
// the user version the copy must carry too.
int writeEncryptedCopy(const QString &file, const QString &copy, const QString &key,
                       const DatabaseFileOperations &files) {
    // Attached files take the main file's flags: the copy must be creatable.
    auto plain = openExisting(file, SqlConnection::Mode::ReadWriteCreate);
    // Fails here for a file that is no database or is encrypted under another key.
    plain->queryValue(QStringLiteral("SELECT count(*) FROM sqlite_master;"));
    // Another program's file would be encrypted under a key it does not know
    // and then fail every statement of ours: it is not ours to convert.
    if (const auto reason = DatabaseSchema::whyNotOwnDatabase(*plain))
        throw DatabaseException(QStringLiteral("The unencrypted file at the database path is not this program's "
                                               "database (%1); it was left as it is.")
                                    .arg(*reason));
    const int userVersion = plain->userVersion();
    files.writeEncryptedCopy(*plain, copy, key);
    return userVersion;
}

void convert(const QString &file, const QString &key, const DatabaseFileOperations &files) {
    const QString temporary = file + QLatin1String(kTemporarySuffix);
    const QString backup = file + QLatin1String(kBackupSuffix);
    bool originalMoved = false;
    try {
        if (QFile::exists(temporary) && !files.remove(temporary))
            throw DatabaseException(QStringLiteral("A stale encrypted copy could not be removed."));
        const int userVersion = writeEncryptedCopy(file, temporary, key, files);
        if (!QFile::exists(temporary)) throw DatabaseException(QStringLiteral("Encrypted copy was not created."));
        if (!readsBack(temporary, key, userVersion))
            throw DatabaseException(QStringLiteral("Encrypted copy could not be read back with the key."));
        if (QFile::exists(backup) && !files.remove(backup))
            throw DatabaseException(QStringLiteral("An old unencrypted backup could not be removed."));
        if (!files.rename(file, backup))
            throw DatabaseException(QStringLiteral("The unencrypted database could not be moved aside."));
        originalMoved = true;
        if (!files.rename(temporary, file))
            throw DatabaseException(QStringLiteral("The encrypted copy could not take the database's place."));
        originalMoved = false;
    } catch (...) {
        // Put the original back first, so a failed conversion loses nothing.
        if (originalMoved && !QFile::exists(file)) files.rename(backup, file);
        if (QFile::exists(temporary)) files.remove(temporary);
        throw;
    }
    files.remove(backup);
}

} // namespace

DatabaseFileOperations DatabaseFileOperations::system() {
    return {[](const QString &from, const QString &to) { return QFile::rename(from, to); },
            [](const QString &path) { return QFile::remove(path); }, exportEncrypted};
}

QString quotedSqlText(const QString &text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return quoted;
}

bool isUnencryptedDatabaseFile(const QString &file) {
    QFile handle(file);
    if (!handle.open(QIODevice::ReadOnly)) return false;
    if (handle.size() == 0) return true;
    static const QByteArray kHeader("SQLite format 3\0", 16);
    return handle.read(kHeader.size()) == kHeader;
}

void migrateToEncryptedDatabaseIfNeeded(const QString &file, const QString &key, const DatabaseFileOperations &files) {
    std::lock_guard lock(conversionMutex());
    const QString backup = file + QLatin1String(kBackupSuffix);
    // An earlier conversion stopped after moving the original aside.
    if (!QFile::exists(file) && QFile::exists(backup) && !files.rename(backup, file))
        throw DatabaseException(QStringLiteral("The unencrypted backup could not be restored."));
    if (!QFile::exists(file)) return;
    if (probe(file, key)) {
        // The swap was done but the backup survived its deletion.
        if (QFile::exists(backup)) files.remove(backup);
        return;
    }
    convert(file, key, files);
}

} // namespace velorin
