/*
 * Opens databases for tests through AppDatabase, through a bare connection or through the
 * sqlcipher tool, and lets queued work run out before a test ends.
 */
#include "support/database_fixture.h"

#include "support/wait_for.h"

#include "data/local/database_migration.h"
#include "data/local/sql_connection.h"

#include <QProcess>
#include <QStandardPaths>

namespace velorin::test {

namespace {
// Takes the key by value, so that the coroutine owns it for as long as it runs.
QCoro::Task<QString> fixedKey(QString key) {
    co_return key;
}
} // namespace

std::unique_ptr<AppDatabase> DatabaseTest::makeDatabase(const QString &path, const QString &key,
                                                        std::shared_ptr<const Clock> clock) const {
    return std::make_unique<AppDatabase>(path.isEmpty() ? databasePath() : path, [key] { return fixedKey(key); },
                                         AppDatabase::Timing{.clock = std::move(clock)});
}

std::unique_ptr<SqlConnection> openDirect(const QString &path, const QString &key) {
    auto connection = SqlConnection::open(path);
    // The key has to be given before any other statement reads the encrypted file.
    if (!key.isEmpty())
        connection->executeScript(QStringLiteral("PRAGMA key = '") + quotedSqlText(key) + QStringLiteral("';"));
    return connection;
}

CliResult runSqlcipherCli(const QString &path, const QString &script) {
    CliResult result;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    // `available` stays false here, so a caller can tell a missing tool from a failed run.
    if (program.isEmpty()) return result;
    result.available = true;
    QProcess process;
    process.start(program, {QStringLiteral("-batch"), path});
    process.write(script.toUtf8());
    // Ends the tool's input, so that it finishes after the script instead of waiting for more.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void settleDatabase(AppDatabase &database, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        // Made anew in each round, because execute() is handed it by move.
        AppDatabase::Job nothing = [](SqlConnection &) {};
        test::waitFor(database.execute(std::move(nothing)));
    }
}

} // namespace velorin::test
