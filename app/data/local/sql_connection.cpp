/*
 * Wraps one SQLite connection: statements are prepared once, cached by their text and run through
 * a shared bind-and-step loop, with library errors turned into DatabaseException. The execute and
 * query calls all go through run(), which takes the statement from prepare(), binds values, steps
 * through the rows and resets it on the way out. Scripts and transaction commands bypass the cache
 * through executeScript(). Beside the SQL, the connection records which tables and keys were
 * marked as written; a Transaction snapshots those marks when it begins and puts them back if it
 * is not committed.
 */
#include "data/local/sql_connection.h"

#include "data/local/database_exception.h"
#include "data/local/sqlcipher.h"

#include <algorithm>

namespace velorin {

namespace {
// Past this many distinct statements the cache starts over; the DAOs use far fewer.
constexpr int kStatementCacheLimit = 128;
} // namespace

// Owns a prepared handle and finalizes it. The column names are read once and shared with the rows
// it produces, so a long result does not carry a copy per row.
class SqlConnection::Statement {
public:
    Statement(sqlite3_stmt *handle) : m_handle(handle) {
        auto names = std::make_shared<QStringList>();
        const int count = sqlite3_column_count(handle);
        for (int i = 0; i < count; ++i) names->append(QString::fromUtf8(sqlite3_column_name(handle, i)));
        m_columnNames = std::move(names);
    }
    ~Statement() { sqlite3_finalize(m_handle); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *handle() const { return m_handle; }
    const std::shared_ptr<const QStringList> &columnNames() const { return m_columnNames; }

private:
    sqlite3_stmt *m_handle;
    std::shared_ptr<const QStringList> m_columnNames;
};

namespace {

// Leaves a cached statement ready for its next use whatever happens.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt *handle) : m_handle(handle) {}
    ~StatementUse() {
        // A statement that has been stepped must be reset before it can be bound again, and until
        // then it can hold its read lock. Resetting keeps the old bindings, so they are cleared
        // separately; otherwise a parameter left unbound next time would reuse the old value.
        sqlite3_reset(m_handle);
        sqlite3_clear_bindings(m_handle);
    }
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;

private:
    sqlite3_stmt *m_handle;
};

// `index` counts from 1, as the library does. A value that is none of the four tested kinds is
// bound as NULL.
int bind(sqlite3_stmt *statement, int index, const SqlValue &value) {
    if (const auto *number = std::get_if<qint64>(&value)) return sqlite3_bind_int64(statement, index, *number);
    if (const auto *real = std::get_if<double>(&value)) return sqlite3_bind_double(statement, index, *real);
    if (const auto *text = std::get_if<QString>(&value)) {
        const QByteArray utf8 = text->toUtf8();
        // SQLITE_TRANSIENT makes the library take its own copy; `utf8` is gone when this function
        // returns, before the statement is stepped.
        return sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    if (const auto *blob = std::get_if<QByteArray>(&value))
        return sqlite3_bind_blob(statement, index, blob->constData(), int(blob->size()), SQLITE_TRANSIENT);
    return sqlite3_bind_null(statement, index);
}

SqlValue columnValue(sqlite3_stmt *statement, int index) {
    // The kind comes from the stored cell, not from the column's declared type, so one column can
    // give different kinds in different rows.
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, index);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, index)),
                                 sqlite3_column_bytes(statement, index));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, index)),
                          sqlite3_column_bytes(statement, index));
    default:
        return SqlValue();
    }
}

} // namespace

std::unique_ptr<SqlConnection> SqlConnection::open(const QString &filePath, Mode mode) {
    sqlite3 *handle = nullptr;
    // NOMUTEX leaves out the library's own lock on the connection, so callers must not use it from
    // two threads at once. Without the CREATE flag a missing file is an error instead of a new
    // database.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == Mode::ReadWriteCreate) flags |= SQLITE_OPEN_CREATE;
    const int code = sqlite3_open_v2(filePath.toUtf8().constData(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed; the text is therefore copied first. Closing a null handle does nothing.
        const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close(handle);
        throw DatabaseException(QStringLiteral("The database file could not be opened: %1").arg(message), code & 0xff);
    }
    sqlite3_extended_result_codes(handle, 1);
    return std::unique_ptr<SqlConnection>(new SqlConnection(handle));
}

bool SqlConnection::isNotADatabase(const DatabaseException &error) {
    // Works on the primary code, which is what the throwing code here keeps. SQLite reads the file
    // lazily, so this error tends to come from the first statement and not from open().
    return error.resultCode() == SQLITE_NOTADB;
}

SqlConnection::SqlConnection(sqlite3 *handle) : m_handle(handle) {}

SqlConnection::~SqlConnection() {
    // The statements must be finalized first: sqlite3_close refuses to close a connection that
    // still has some, and the member itself would be destroyed only after this body.
    m_statements.clear();
    sqlite3_close(m_handle);
}

void SqlConnection::fail(int code) const {
    // The message belongs to the latest call on the connection, so this must run before any other
    // call on it. The mask reduces an extended code to its primary one: 2067 (unique constraint) &
    // 0xff = 19 (constraint).
    throw DatabaseException(QString::fromUtf8(sqlite3_errmsg(m_handle)), code & 0xff);
}

void SqlConnection::executeScript(const QString &sql) {
    char *error = nullptr;
    const int code = sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        // The library allocated `error`, so it is copied before being given back with
        // sqlite3_free. Statements that ran before the failing one keep their effect unless a
        // surrounding transaction is rolled back.
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_free(error);
        throw DatabaseException(message, code & 0xff);
    }
}

// The reference points to a heap object, so it survives growth of the cache but not its clearing.
// Only the first statement in `sql` is compiled.
SqlConnection::Statement &SqlConnection::prepare(const QString &sql) {
    if (auto it = m_statements.find(sql); it != m_statements.end()) return **it;
    sqlite3_stmt *handle = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int code = sqlite3_prepare_v2(m_handle, utf8.constData(), int(utf8.size()) + 1, &handle, nullptr);
    if (code != SQLITE_OK) fail(code);
    // Blank or comment-only text compiles without an error but gives no handle.
    if (!handle) throw DatabaseException(QStringLiteral("The statement is empty."));
    // With 128 statements kept, the next new one finalizes them all and becomes the only entry.
    if (m_statements.size() >= kStatementCacheLimit) m_statements.clear();
    auto statement = std::make_shared<Statement>(handle);
    m_statements.insert(sql, statement);
    return *statement;
}

template <typename Bind, typename OnRow>
void SqlConnection::run(const QString &sql, Bind bindAll, OnRow onRow) {
    auto &statement = prepare(sql);
    sqlite3_stmt *handle = statement.handle();
    // Set up before binding, so a failed bind, a failed step or an exception from `onRow` also
    // leaves the cached statement reset. `onRow` must not run the same SQL text on this
    // connection: it would get this very handle and disturb the loop.
    StatementUse use(handle);
    bindAll([&](int index, const SqlValue &value) {
        const int code = bind(handle, index, value);
        if (code != SQLITE_OK) fail(code);
    });
    int code;
    while ((code = sqlite3_step(handle)) == SQLITE_ROW) onRow(statement);
    if (code != SQLITE_DONE) fail(code);
}

namespace {

auto inOrder(const SqlValues &bindings) {
    // Holds the bindings by reference, so the result may be used only while they live, as within
    // the call to run(). The first value goes to parameter 1.
    return [&bindings](auto put) {
        for (std::size_t i = 0; i < bindings.size(); ++i) put(int(i) + 1, bindings[i]);
    };
}

} // namespace

int SqlConnection::execute(const QString &sql, const SqlValues &bindings) {
    run(sql, inOrder(bindings), [](const Statement &) {});
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE; after another kind of
    // statement the number is a leftover.
    return sqlite3_changes(m_handle);
}

int SqlConnection::execute(const QString &sql, const SqlColumnValues &values, const SqlValues &more) {
    auto bindAll = [&](auto put) {
        // One index runs through both lists: with two column values and one more, a "SET a = ?, b
        // = ? WHERE id = ?" gets parameters 1 and 2 from `values` and 3 from `more`.
        int index = 0;
        for (const auto &value : values) put(++index, value.value);
        for (const auto &value : more) put(++index, value);
    };
    run(sql, bindAll, [](const Statement &) {});
    return sqlite3_changes(m_handle);
}

QList<SqlRow> SqlConnection::query(const QString &sql, const SqlValues &bindings) {
    QList<SqlRow> rows;
    forEachRow(sql, bindings, [&rows](SqlRow row) { rows.append(std::move(row)); });
    return rows;
}

void SqlConnection::forEachRow(const QString &sql, const SqlValues &bindings,
                               const std::function<void(SqlRow)> &onRow) {
    run(sql, inOrder(bindings), [&onRow](const Statement &statement) {
        sqlite3_stmt *handle = statement.handle();
        const int columns = sqlite3_column_count(handle);
        // Values are copied out of the statement because the library's pointers last only until
        // the next step; the row can thus outlive the loop.
        std::vector<SqlValue> values;
        values.reserve(std::size_t(columns));
        for (int i = 0; i < columns; ++i) values.push_back(columnValue(handle, i));
        onRow(SqlRow(statement.columnNames(), std::move(values)));
    });
}

std::optional<SqlRow> SqlConnection::queryFirst(const QString &sql, const SqlValues &bindings) {
    // The whole result is read before its first row is taken, so a query that can match many rows
    // should limit itself.
    auto rows = query(sql, bindings);
    if (rows.isEmpty()) return std::nullopt;
    return rows.takeFirst();
}

SqlValue SqlConnection::queryValue(const QString &sql, const SqlValues &bindings) {
    auto row = queryFirst(sql, bindings);
    // No row and a NULL in the first column give the same answer.
    if (!row || row->size() == 0) return SqlValue();
    return row->at(0);
}

qint64 SqlConnection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_handle);
}

void SqlConnection::setBusyTimeout(std::chrono::milliseconds timeout) {
    sqlite3_busy_timeout(m_handle, int(timeout.count()));
}

int SqlConnection::userVersion() {
    const auto value = queryValue(QStringLiteral("PRAGMA user_version"));
    const auto *number = std::get_if<qint64>(&value);
    return number ? int(*number) : 0;
}

void SqlConnection::setUserVersion(int version) {
    executeScript(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void SqlConnection::markChanged(const QString &table) {
    m_changes.markTable(table);
    // Table and key stamps draw on one counter, which makes them comparable in writeStamp().
    // Marking key "a" gives 1 and then the whole table 2, so "a" answers max(2, 1) = 2, and so
    // does a key that was not marked itself.
    m_tableWriteStamps.insert(table, ++m_lastWriteStamp);
}

void SqlConnection::markChanged(const QString &table, const QString &key) {
    m_changes.markKey(table, key);
    m_keyWriteStamps[table].insert(key, ++m_lastWriteStamp);
}

quint64 SqlConnection::writeStamp(const QString &table, const QString &key) const {
    return std::max(m_tableWriteStamps.value(table), m_keyWriteStamps.value(table).value(key));
}

qint64 SqlConnection::dataVersion() {
    // The number is useful only against an earlier one from this same connection, whose own
    // commits do not change it.
    const auto value = queryValue(QStringLiteral("PRAGMA data_version"));
    const auto *number = std::get_if<qint64>(&value);
    return number ? *number : 0;
}

TableChanges SqlConnection::takeChanges() {
    return std::exchange(m_changes, {});
}

SqlConnection::Transaction::Transaction(SqlConnection &connection)
    : m_connection(connection), m_changedBefore(connection.m_changes), m_depth(connection.m_transactionDepth) {
    // Depth 0 begins a real transaction, and depth 1 opens savepoint nested_1 inside it. The depth
    // is raised only after the command succeeds: if it throws, no destructor runs to lower it
    // again.
    if (m_depth == 0) m_connection.executeScript(QStringLiteral("BEGIN IMMEDIATE"));
    else m_connection.executeScript(QStringLiteral("SAVEPOINT nested_%1").arg(m_depth));
    ++m_connection.m_transactionDepth;
}

void SqlConnection::Transaction::commit() {
    // If this throws, `m_done` stays false and the destructor rolls back. Releasing a savepoint
    // only merges its work into the enclosing transaction, which can still undo it.
    if (m_depth == 0) m_connection.executeScript(QStringLiteral("COMMIT"));
    else m_connection.executeScript(QStringLiteral("RELEASE nested_%1").arg(m_depth));
    m_done = true;
    --m_connection.m_transactionDepth;
}

SqlConnection::Transaction::~Transaction() {
    if (m_done) return;
    // The depth and the marks are restored before the SQL that may fail. Marks made before this
    // scope began are kept, while write stamps are not turned back.
    --m_connection.m_transactionDepth;
    m_connection.m_changes = m_changedBefore;
    try {
        if (m_depth == 0) {
            m_connection.executeScript(QStringLiteral("ROLLBACK"));
        } else {
            // ROLLBACK TO undoes the work but leaves the savepoint open, so it has to be released
            // as well. Errors are caught because an exception leaving a destructor would end the
            // program.
            m_connection.executeScript(QStringLiteral("ROLLBACK TO nested_%1").arg(m_depth));
            m_connection.executeScript(QStringLiteral("RELEASE nested_%1").arg(m_depth));
        }
    } catch (const DatabaseException &) {
        // The library has already rolled back on some errors; nothing is left to undo.
    }
}

} // namespace velorin
