/*
 * Writes generated message rows through the bare SQLite C interface and times the writing, either
 * many rows per transaction or one. Each run builds its own Connection, which applies the setup
 * and prepares the insert before the clock starts; closing it falls after the time is taken. A
 * failing library call surfaces as an exception that ends the run.
 */
#include "raw_message_store.h"

#ifdef VELORIN_PLAIN_SQLITE
#include <sqlite3.h>
#else
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>
#endif

#include <chrono>
#include <stdexcept>
#include <vector>

namespace velorin::bench {

namespace {

class Connection {
public:
    Connection(const std::string &file, const AnchorSetup &setup) {
        if (sqlite3_open(file.c_str(), &m_handle) != SQLITE_OK) fail();
        exec(setup.statements);
        if (setup.checkpointLogBytes > 0)
            exec("PRAGMA wal_autocheckpoint = " + std::to_string(setup.checkpointLogBytes / pageSize()));
        // The store's statement: a plain INSERT into a table with triggers
        // may stop half done, so the library keeps a statement journal for
        // each row, and SQLCipher encrypts every page written to it; an
        // insert that ignores conflicts needs none.
        m_insert = prepare("INSERT OR IGNORE INTO messages (id, chat_id, sender, text, timestamp, is_read) "
                           "VALUES (?, ?, ?, ?, ?, ?)");
    }
    ~Connection() {
        // The statement goes first: sqlite3_close refuses to close a handle that still has
        // unfinalized statements.
        sqlite3_finalize(m_insert);
        sqlite3_close(m_handle);
    }

    void exec(const std::string &sql) {
        if (sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }

    // SQLITE_TRANSIENT makes the library copy each text, so `message` may be a temporary. A row
    // skipped for a conflict also ends in SQLITE_DONE and raises no error. The reset lets the next
    // call bind again.
    void insert(const RawMessage &message) {
        sqlite3_bind_text(m_insert, 1, message.id.data(), int(message.id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 2, message.chatId.data(), int(message.chatId.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 3, message.sender.data(), int(message.sender.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 4, message.text.data(), int(message.text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_insert, 5, message.timestamp);
        sqlite3_bind_int64(m_insert, 6, message.isRead ? 1 : 0);
        if (sqlite3_step(m_insert) != SQLITE_DONE) fail();
        sqlite3_reset(m_insert);
    }

private:
    std::int64_t pageSize() {
        sqlite3_stmt *statement = prepare("PRAGMA page_size");
        const std::int64_t bytes = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        if (bytes <= 0) throw std::runtime_error("the page size is unknown");
        return bytes;
    }
    sqlite3_stmt *prepare(const char *sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_handle, sql, -1, &statement, nullptr) != SQLITE_OK) fail();
        return statement;
    }
    // The exception copies the message, which therefore outlives the handle.
    [[noreturn]] void fail() { throw std::runtime_error(sqlite3_errmsg(m_handle)); }

    sqlite3 *m_handle = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Depends on `n` alone, so runs write identical rows. For 107 the chat is "07", padded to
// "420700007", the same as for 7.
RawMessage rawMessage(std::int64_t n) {
    std::string chat = std::to_string(n % 100);
    chat = "4207" + std::string(5 - chat.size(), '0') + chat;
    return {"msg-" + std::to_string(n), chat, chat, "Message number " + std::to_string(n) + " with a little text",
            1'700'000'000'000 + n, n % 7 != 0};
}

double insertInBatches(const std::string &file, const AnchorSetup &setup, int batches, int batchSize) {
    Connection connection(file, setup);
    std::vector<RawMessage> rows;
    rows.reserve(std::size_t(batches) * std::size_t(batchSize));
    // Built before the clock starts, so generating rows is not measured.
    for (std::int64_t n = 0; n < std::int64_t(batches) * batchSize; ++n) rows.push_back(rawMessage(n));
    const auto start = std::chrono::steady_clock::now();
    for (int batch = 0; batch < batches; ++batch) {
        connection.exec("BEGIN IMMEDIATE");
        // Rows are numbered across batches: with 100 a batch, row 5 of batch 2 is 205.
        for (int i = 0; i < batchSize; ++i) connection.insert(rows[std::size_t(batch) * std::size_t(batchSize) + std::size_t(i)]);
        connection.exec("COMMIT");
    }
    return secondsSince(start);
}

double commitOneByOne(const std::string &file, const AnchorSetup &setup, int commits) {
    Connection connection(file, setup);
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < commits; ++n) {
        connection.exec("BEGIN IMMEDIATE");
        // Here the row is built inside the measured time.
        connection.insert(rawMessage(n));
        connection.exec("COMMIT");
    }
    return secondsSince(start) / commits;
}

} // namespace velorin::bench
