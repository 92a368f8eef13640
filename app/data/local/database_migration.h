#pragma once

#include <QString>

#include <functional>

namespace velorin {

class SqlConnection;

// File operations of the conversion, replaceable so tests can make one fail.
struct DatabaseFileOperations {
    std::function<bool(const QString &from, const QString &to)> rename;
    std::function<bool(const QString &path)> remove;
    // Writes at `copy` the database that `plain` reads, encrypted under `key`,
    // with the same rows and user version.
    std::function<void(SqlConnection &plain, const QString &copy, const QString &key)> writeEncryptedCopy;

    static DatabaseFileOperations system();
};

// Converts an unencrypted database file in place to one encrypted under
// `key`, or does nothing when the file is missing or already opens with the
// key. Only a file this program wrote is converted: any other is left as it
// is and the call fails saying so. The encrypted copy is written beside the
// file (".encrypting.tmp") and read back whole with the key before it
// replaces the original, which is kept as ".plaintext.bak" until the swap is
// done. Blocking: run it off the UI thread. Raises DatabaseException when
// the file cannot be converted; the original then stays in place.
void migrateToEncryptedDatabaseIfNeeded(const QString &file, const QString &key,
                                        const DatabaseFileOperations &files = DatabaseFileOperations::system());

// True when `file` is an unencrypted SQLite file (or an empty one), which
// no key can have been made for.
bool isUnencryptedDatabaseFile(const QString &file);

// The key as the body of a quoted SQL text: every "'" doubled.
QString quotedSqlText(const QString &text);

} // namespace velorin
