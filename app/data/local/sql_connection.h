#pragma once

#include "data/local/sql_row.h"
#include "data/local/sql_value.h"
#include "data/local/table_changes.h"

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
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
    // Statements are prepared once per connection and kept for their next use.
    int execute(const QString &sql, const SqlValues &bindings = {});
    // Binds the column values in their order, then `more`.
    int execute(const QString &sql, const SqlColumnValues &values, const SqlValues &more);
    QList<SqlRow> query(const QString &sql, const SqlValues &bindings = {});
    // As `query`, handing each row to `onRow` as it is stepped to: a long
    // result is never held whole.
    void forEachRow(const QString &sql, const SqlValues &bindings, const std::function<void(SqlRow)> &onRow);
    std::optional<SqlRow> queryFirst(const QString &sql, const SqlValues &bindings = {});
    // The first column of the first row; NULL when there is no row.
    SqlValue queryValue(const QString &sql, const SqlValues &bindings = {});
    qint64 lastInsertRowId() const;
    // The texts of the statements kept prepared, in no order: what the jobs
    // run, for checking their query plans.
    QStringList preparedStatements() const { return m_statements.keys(); }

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

    // What the current job wrote, for the watched queries; rolled-back
    // writes are forgotten. A table marked without a key may have changed
    // in any row.
    void markChanged(const QString &table);
    void markChanged(const QString &table, const QString &key);
    TableChanges takeChanges();
    // Grows with every write marked on the rows of `key` in `table`, or on
    // the whole table, by this connection (rolled-back ones included): an
    // unchanged number means those rows were not written here in between.
    quint64 writeStamp(const QString &table, const QString &key) const;
    // Changes when another connection has committed to the file.
    qint64 dataVersion();

private:
    class Statement;
    class Transaction {
    public:
        explicit Transaction(SqlConnection &connection);
        ~Transaction();
        void commit();

    private:
        SqlConnection &m_connection;
        TableChanges m_changedBefore;
        int m_depth;
        bool m_done = false;
    };

    explicit SqlConnection(sqlite3 *handle);
    Statement &prepare(const QString &sql);
    // Prepares (or takes the kept) statement, binds, steps it to its end
    // calling `onRow` for each row, and leaves it ready for its next use.
    template <typename Bind, typename OnRow>
    void run(const QString &sql, Bind bind, OnRow onRow);
    [[noreturn]] void fail(int code) const;

    sqlite3 *m_handle;
    QHash<QString, std::shared_ptr<Statement>> m_statements;
    TableChanges m_changes;
    quint64 m_lastWriteStamp = 0;
    QHash<QString, quint64> m_tableWriteStamps;
    QHash<QString, QHash<QString, quint64>> m_keyWriteStamps;
    int m_transactionDepth = 0;
};

} // namespace velorin
