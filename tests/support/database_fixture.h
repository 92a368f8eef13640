#pragma once

#include "data/local/app_database.h"
#include "support/temp_dir.h"

#include <QStringList>

#include <memory>

namespace velorin {
class SqlConnection;
}

namespace velorin::test {

inline const QString kTestKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// A fresh folder with a database file path in it and databases keyed with kTestKey.
class DatabaseTest : public TempDirTest {
protected:
    QString databasePath() const { return tempPath(QStringLiteral("app_database.sqlite")); }
    std::unique_ptr<AppDatabase> makeDatabase(const QString &path = {}, const QString &key = kTestKey,
                                              std::shared_ptr<const Clock> clock = Clock::system()) const;
};

// Lets the work that tests started on `database` without waiting (detached
// last-message updates, sends) run to its end, so none is cut off when the
// test ends: each round waits for a statement queued behind everything
// issued so far, and so takes every chain of statements one step further.
void settleDatabase(AppDatabase &database, int rounds = 30);

// A direct connection for checking what the file holds; `key` empty opens it unkeyed.
std::unique_ptr<SqlConnection> openDirect(const QString &path, const QString &key = kTestKey);

// The Debian command-line tool, run on `path` with `script` on its input.
// Empty when the tool is not installed.
struct CliResult {
    bool available = false;
    int exitCode = -1;
    QString output;
    QString errors;
};
CliResult runSqlcipherCli(const QString &path, const QString &script);

} // namespace velorin::test
