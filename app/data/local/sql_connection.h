#pragma once

#include "data/local/sql_row.h"
#include "data/local/sql_value.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <type_traits>

struct sqlite3;

namespace velorin {

class DatabaseException;

// One connection to a database file through the C library. Not thread-safe:
// the database worker is its only user. Every failure raises
// DatabaseException with the library's message (never the statement text,
// which may hold the key).
class SqlConnection {
public:
    enum class Mode { ReadWriteCreate, ReadWrite };

    static std::unique_ptr<SqlConnection> open(const QString &filePath, Mode mode = Mode::ReadWriteCreate);
    // The library's answer for a file that is no database or is encrypted under another key.
    static bool isNotADatabase(const DatabaseException &error);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    // Runs one or more statements without parameters.
    void executeScript(const QString &sql);
    // Runs one statement to its end; answers the number of rows it changed.
    int execute(const QString &sql, const SqlValues &bindings = {});
    QList<SqlRow> query(const QString &sql, const SqlValues &bindings = {});
    std::optional<SqlRow> queryFirst(const QString &sql, const SqlValues &bindings = {});
    // The first column of the first row; NULL when there is no row.
    SqlValue queryValue(const QString &sql, const SqlValues &bindings = {});
    qint64 lastInsertRowId() const;

    void setBusyTimeout(std::chrono::milliseconds timeout);
    int userVersion();
    void setUserVersion(int version);

    // Runs `body` in a transaction (a savepoint when one is open already):
    // committed when it returns, rolled back when it throws. An outer
    // transaction takes the write lock at once, so two connections writing
    // the same file wait for each other instead of failing.
    template <typename Body>
    auto transaction(Body &&body) -> std::invoke_result_t<Body> {
        Transaction scope(*this);
        if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
            body();
            scope.commit();
        } else {
            auto result = body();
            scope.commit();
            return result;
        }
    }

    bool inTransaction() const { return m_transactionDepth > 0; }

    // Tables written by the current job; rolled-back writes are forgotten.
    void markChanged(const QString &table);
    QSet<QString> takeChangedTables();

private:
    class Statement;
    class Transaction {
    public:
        explicit Transaction(SqlConnection &connection);
        ~Transaction();
        void commit();

    private:
        SqlConnection &m_connection;
        QSet<QString> m_changedBefore;
        int m_depth;
        bool m_done = false;
    };

    explicit SqlConnection(sqlite3 *handle);
    Statement &prepare(const QString &sql);
    [[noreturn]] void fail(int code) const;

    sqlite3 *m_handle;
    QHash<QString, std::shared_ptr<Statement>> m_statements;
    QSet<QString> m_changedTables;
    int m_transactionDepth = 0;
};

} // namespace velorin
