// The message store against anchors measured in the same run: the bare
// SQLCipher library on the same file layout, the system's plain SQLite (in a
// process of its own) with the same rows, schema and journal settings.
#include "raw_message_store.h"
#include "run_to_end.h"

#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/database_schema.h"
#include "data/local/live_query.h"
#include "data/local/sql_connection.h"
#include "data/local/tables/message_table.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace {

using namespace velorin;
using bench::await;

constexpr const char *kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr int kInsertBatches = 100;
constexpr int kBatchSize = 1'000;
constexpr int kCommits = 200;
constexpr int kPageSize = 50;
const QString kChat = QStringLiteral("420700042");
const QString kOtherChat = QStringLiteral("420700043");

QCoro::Task<QString> benchKey() {
    co_return QString::fromLatin1(kKey);
}

std::unique_ptr<AppDatabase> openDatabase(const QString &file) {
    return std::make_unique<AppDatabase>(file, [] { return benchKey(); });
}

// Everything queued on the database so far has run.
void drain(AppDatabase &database) {
    await(database.run([](SqlConnection &) { return 0; }));
}

std::string keyStatement() {
    return std::string("PRAGMA key = '") + kKey + "';";
}

// A bare connection of the same library the store uses.
class RawConnection {
public:
    explicit RawConnection(const QString &file) {
        if (sqlite3_open(file.toUtf8().constData(), &m_handle) != SQLITE_OK) fail();
        exec(keyStatement());
    }
    ~RawConnection() {
        for (auto &[sql, statement] : m_statements) sqlite3_finalize(statement);
        sqlite3_close(m_handle);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    void exec(const std::string &sql) {
        if (sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }

    // A statement prepared once and kept, reset for its next use.
    sqlite3_stmt *statement(const std::string &sql) {
        auto &statement = m_statements[sql];
        if (!statement && sqlite3_prepare_v2(m_handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) fail();
        sqlite3_reset(statement);
        return statement;
    }

private:
    [[noreturn]] void fail() { throw std::runtime_error(sqlite3_errmsg(m_handle)); }

    sqlite3 *m_handle = nullptr;
    std::map<std::string, sqlite3_stmt *> m_statements;
};

void bindText(sqlite3_stmt *statement, int index, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// One chat with `rows` messages and a second with a tenth of that, written
// with the bare library in the program's schema; the anchor's copy of the
// file carries indexes on (chat, time) and (chat, read flag). As in a chat
// that is in use, the newest messages are the unread ones: the last
// `newestUnread` and one in a thousand before them. One message of the chat
// in ten carries a photo.
struct ChatFixture {
    QTemporaryDir dir;
    QString storeFile;
    QString anchorFile;
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<RawConnection> anchor;
};

void writeChats(const QString &file, int rows, int newestUnread) {
    RawConnection connection(file);
    for (const auto &statement : DatabaseSchema::allSchemaEntities()) connection.exec(statement.toStdString());
    connection.exec("PRAGMA user_version = " + std::to_string(DatabaseSchema::kVersion));
    connection.exec("BEGIN");
    auto *insert = connection.statement(
        "INSERT INTO messages (id, chat_id, sender, text, timestamp, is_read, image_url) VALUES (?, ?, ?, ?, ?, ?, ?)");
    const int total = rows + rows / 10;
    for (int n = 0, inChat = 0; n < total; ++n) {
        const bool other = n % 11 == 10 || inChat == rows;
        if (!other) ++inChat;
        const QString chat = other ? kOtherChat : kChat;
        const bool unread = !other && (inChat > rows - newestUnread || inChat % 1000 == 0);
        sqlite3_reset(insert);
        bindText(insert, 1, QStringLiteral("fixture-%1").arg(n));
        bindText(insert, 2, chat);
        bindText(insert, 3, chat);
        bindText(insert, 4, QStringLiteral("Message number %1 with a little text").arg(n));
        sqlite3_bind_int64(insert, 5, 1'600'000'000'000 + n);
        sqlite3_bind_int64(insert, 6, unread ? 0 : 1);
        if (!other && inChat % 10 == 0) bindText(insert, 7, QStringLiteral("https://server/api/uploads/%1.jpg").arg(n));
        else sqlite3_bind_null(insert, 7);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("fixture insert failed");
    }
    connection.exec("COMMIT");
}

// Who uses a fixture: one that writes to it has its own, so that what it
// adds never reaches a benchmark that counts the rows.
enum class FixtureUse { read, written };

ChatFixture &chatFixture(int rows, int newestUnread = 200, FixtureUse use = FixtureUse::read) {
    static std::map<std::tuple<int, int, FixtureUse>, std::unique_ptr<ChatFixture>> fixtures;
    auto &fixture = fixtures[{rows, newestUnread, use}];
    if (fixture) return *fixture;
    fixture = std::make_unique<ChatFixture>();
    fixture->storeFile = fixture->dir.filePath(QStringLiteral("app_database.sqlite"));
    fixture->anchorFile = fixture->dir.filePath(QStringLiteral("anchor.sqlite"));
    writeChats(fixture->storeFile, rows, newestUnread);
    QFile::copy(fixture->storeFile, fixture->anchorFile);
    fixture->anchor = std::make_unique<RawConnection>(fixture->anchorFile);
    fixture->anchor->exec("CREATE INDEX anchor_chat_time ON messages (chat_id, timestamp);"
                          "CREATE INDEX anchor_chat_read ON messages (chat_id, is_read);");
    fixture->database = openDatabase(fixture->storeFile);
    drain(*fixture->database);
    return *fixture;
}

MessageEntryCompanion newMessage(const QString &chat) {
    static int counter = 0;
    ++counter;
    return MessageEntryCompanion::insert(QStringLiteral("new-%1").arg(counter), chat, chat,
                                         QStringLiteral("A new message %1").arg(counter),
                                         1'800'000'000'000 + counter);
}

// ---- Newest page of one chat ----------------------------------------------

// Steps through every row, reading each column as text as a caller would;
// gives the number of rows.
int readEveryColumn(sqlite3_stmt *query) {
    int rows = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(query); ++column)
            benchmark::DoNotOptimize(sqlite3_column_text(query, column));
        ++rows;
    }
    return rows;
}

void BM_NewestPage_Anchor(benchmark::State &state) {
    auto &fixture = chatFixture(int(state.range(0)));
    const QByteArray chat = kChat.toUtf8();
    for (auto _ : state) {
        auto *query = fixture.anchor->statement(
            "SELECT * FROM messages WHERE chat_id = ? ORDER BY timestamp DESC LIMIT 50");
        sqlite3_bind_text(query, 1, chat.constData(), int(chat.size()), SQLITE_STATIC);
        if (readEveryColumn(query) != kPageSize) state.SkipWithError("expected a full page");
    }
}

void BM_NewestPage_Store(benchmark::State &state) {
    auto &fixture = chatFixture(int(state.range(0)));
    const MessagesTable table = fixture.database->messagesTable();
    for (auto _ : state) {
        auto rows = await(fixture.database->run([table](SqlConnection &connection) {
            QList<MessageEntry> entries;
            for (const auto &row : connection.query(
                     QStringLiteral("SELECT * FROM messages WHERE chat_id = ? ORDER BY timestamp DESC LIMIT 50"),
                     {kChat}))
                entries.append(table.map(row));
            return entries;
        }));
        if (rows.size() != kPageSize) state.SkipWithError("expected a full page");
    }
}

// ---- A page far back in one chat -------------------------------------------

constexpr int kFarBackChat = 100'000;

// The newest message of the page `fromNewest` places back, read once
// through the anchor's (chat, time) index.
std::pair<std::int64_t, QByteArray> placeFromNewest(ChatFixture &fixture, std::int64_t fromNewest) {
    const QByteArray chat = kChat.toUtf8();
    auto *query = fixture.anchor->statement(
        "SELECT timestamp, id FROM messages WHERE chat_id = ? ORDER BY timestamp DESC LIMIT 1 OFFSET ?");
    sqlite3_bind_text(query, 1, chat.constData(), int(chat.size()), SQLITE_STATIC);
    sqlite3_bind_int64(query, 2, fromNewest);
    if (sqlite3_step(query) != SQLITE_ROW) throw std::runtime_error("no message that far back");
    return {sqlite3_column_int64(query, 0), QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(query, 1)))};
}

// The floor: the same page read from its known place in the (chat, time) index.
void BM_PageFarBack_Anchor(benchmark::State &state) {
    auto &fixture = chatFixture(kFarBackChat);
    const auto [time, id] = placeFromNewest(fixture, state.range(0));
    const QByteArray chat = kChat.toUtf8();
    for (auto _ : state) {
        auto *query = fixture.anchor->statement(
            "SELECT * FROM messages WHERE chat_id = ? AND timestamp <= ? ORDER BY timestamp DESC LIMIT 50");
        sqlite3_bind_text(query, 1, chat.constData(), int(chat.size()), SQLITE_STATIC);
        sqlite3_bind_int64(query, 2, time);
        if (readEveryColumn(query) != kPageSize) state.SkipWithError("expected a full page");
    }
}

// The page as a plain offset into the chat's order reads it, through the store.
void BM_PageFarBack_Offset(benchmark::State &state) {
    auto &fixture = chatFixture(kFarBackChat);
    const MessagesTable table = fixture.database->messagesTable();
    const qint64 fromNewest = state.range(0);
    for (auto _ : state) {
        auto rows = await(fixture.database->run([table, fromNewest](SqlConnection &connection) {
            QList<MessageEntry> entries;
            for (const auto &row : connection.query(
                     QStringLiteral("SELECT * FROM messages WHERE chat_id = ? ORDER BY timestamp DESC, id DESC "
                                    "LIMIT 50 OFFSET ?"),
                     {kChat, fromNewest}))
                entries.append(table.map(row));
            return entries;
        }));
        if (rows.size() != kPageSize) state.SkipWithError("expected a full page");
    }
}

// What a drag of the scroll bar far back reads in a chat not counted since
// it was last written: stepped to from the newest end.
void BM_PageFarBack_Store(benchmark::State &state) {
    auto &fixture = chatFixture(kFarBackChat);
    auto &dao = fixture.database->messageDao();
    for (auto _ : state) {
        const auto page = await(dao.getPageAt(kChat, state.range(0), kPageSize));
        if (page.size() != kPageSize) state.SkipWithError("expected a full page");
    }
}

// The same, in a chat counted since it was last written, as the chat screen
// counts it when it opens: a page in the older half is stepped to from the
// oldest end.
void BM_PageFarBack_StoreCounted(benchmark::State &state) {
    auto &fixture = chatFixture(kFarBackChat);
    auto &dao = fixture.database->messageDao();
    if (await(dao.countMessages(kChat)) != kFarBackChat) state.SkipWithError("the count is wrong");
    for (auto _ : state) {
        const auto page = await(dao.getPageAt(kChat, state.range(0), kPageSize));
        if (page.size() != kPageSize) state.SkipWithError("expected a full page");
    }
}

// What a jump to a message far back reads: its place from the newest, as
// counted before, and the page around it.
void BM_JumpFarBack_Counted(benchmark::State &state) {
    auto &fixture = chatFixture(kFarBackChat);
    const QString id = QString::fromUtf8(placeFromNewest(fixture, state.range(0)).second);
    for (auto _ : state) {
        const auto newer = await(fixture.database->run([id](SqlConnection &connection) {
            const auto time = connection.queryValue(QStringLiteral("SELECT timestamp FROM messages WHERE id = ?"), {id});
            return connection.queryValue(
                QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND timestamp >= ? AND "
                               "(timestamp > ? OR id > ?)"),
                {kChat, time, time, id});
        }));
        if (std::get<qint64>(newer) != state.range(0)) state.SkipWithError("the count is wrong");
    }
}

void BM_JumpFarBack_Store(benchmark::State &state) {
    auto &fixture = chatFixture(kFarBackChat);
    auto &dao = fixture.database->messageDao();
    const QString id = QString::fromUtf8(placeFromNewest(fixture, state.range(0)).second);
    const qint64 count = await(dao.countMessages(kChat));
    for (auto _ : state) {
        const auto newer = await(dao.estimateNewerThan(kChat, id, count));
        const auto page = await(dao.getPageAround(kChat, id, kPageSize));
        if (!newer || page.size() != kPageSize) state.SkipWithError("expected a place and a full page");
    }
    state.counters["estimate_off_by"] = double(std::abs(*await(dao.estimateNewerThan(kChat, id, count)) - state.range(0)));
}

// ---- The photos and videos of one chat, as its gallery opens ---------------

// Read as before the chat's media had an index: every message of the chat.
void BM_GalleryMessages_EveryRow(benchmark::State &state) {
    auto &fixture = chatFixture(kFarBackChat);
    const MessagesTable table = fixture.database->messagesTable();
    for (auto _ : state) {
        auto rows = await(fixture.database->run([table](SqlConnection &connection) {
            QList<MessageEntry> entries;
            for (const auto &row : connection.query(
                     QStringLiteral("SELECT * FROM messages INDEXED BY idx_messages_chat_timestamp WHERE chat_id = ? "
                                    "AND (image_url IS NOT NULL OR video_url IS NOT NULL) "
                                    "ORDER BY timestamp DESC, id DESC"),
                     {kChat}))
                entries.append(table.map(row));
            return entries;
        }));
        if (rows.size() != kFarBackChat / 10) state.SkipWithError("expected every photo");
    }
}

void BM_GalleryMessages_Store(benchmark::State &state) {
    auto &fixture = chatFixture(kFarBackChat);
    for (auto _ : state) {
        const auto rows = await(fixture.database->messageDao().getPhotoAndVideoPage(kChat, std::nullopt, kFarBackChat));
        if (rows.size() != kFarBackChat / 10) state.SkipWithError("expected every photo");
    }
}

// ---- Unread count of one chat ---------------------------------------------

// Every message of the chat unread: the anchor counts them, as a store
// that keeps no count must.
ChatFixture &allUnreadFixture(benchmark::State &state, FixtureUse use = FixtureUse::read) {
    const int rows = int(state.range(0));
    return chatFixture(rows, rows, use);
}

void BM_UnreadCount_Anchor(benchmark::State &state) {
    auto &fixture = allUnreadFixture(state);
    const QByteArray chat = kChat.toUtf8();
    for (auto _ : state) {
        auto *query = fixture.anchor->statement("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND is_read = 0");
        sqlite3_bind_text(query, 1, chat.constData(), int(chat.size()), SQLITE_STATIC);
        if (sqlite3_step(query) != SQLITE_ROW) state.SkipWithError("no count");
        benchmark::DoNotOptimize(sqlite3_column_int64(query, 0));
        sqlite3_reset(query);
    }
}

void BM_UnreadCount_Store(benchmark::State &state) {
    auto &fixture = allUnreadFixture(state);
    for (auto _ : state) {
        const auto unread = await(fixture.database->messageDao().getUnreadCountOnce(kChat));
        if (unread != state.range(0)) state.SkipWithError("the unread count is wrong");
    }
}

// ---- An unread message arriving in a chat of all-unread messages -----------

// What the repository does for it: the write, then the chat's count. The
// count a store without a kept one would take is BM_UnreadCount_Anchor.
void BM_IncomingUnread_Store(benchmark::State &state) {
    auto &fixture = allUnreadFixture(state, FixtureUse::written);
    auto &dao = fixture.database->messageDao();
    const qint64 before = await(dao.getUnreadCountOnce(kChat));
    for (auto _ : state) {
        await(dao.insertMessage(newMessage(kChat)));
        benchmark::DoNotOptimize(await(dao.getUnreadCountOnce(kChat)));
    }
    if (await(dao.getUnreadCountOnce(kChat)) != before + qint64(state.iterations()))
        state.SkipWithError("the unread count is wrong");
}

// ---- Batched inserts ------------------------------------------------------

// The store's own settings and schema, for the anchors: the same journal,
// sync level, cache (given in bytes), trigger recursion and indexes, and a
// checkpoint after as many bytes of log as the store writes before one.
bench::AnchorSetup storeSetup() {
    QTemporaryDir dir;
    auto database = openDatabase(dir.filePath(QStringLiteral("app_database.sqlite")));
    return await(database->run([](SqlConnection &connection) {
        bench::AnchorSetup setup;
        auto number = [&](const char *name) {
            return std::get<qint64>(connection.queryValue(QStringLiteral("PRAGMA %1").arg(QString::fromLatin1(name))));
        };
        auto pragma = [&](const char *name) {
            const auto value = connection.queryValue(QStringLiteral("PRAGMA %1").arg(QString::fromLatin1(name)));
            const QString text = std::holds_alternative<qint64>(value) ? QString::number(std::get<qint64>(value))
                                                                       : std::get<QString>(value);
            setup.statements += std::string("PRAGMA ") + name + " = " + text.toStdString() + ";";
        };
        pragma("journal_mode");
        pragma("synchronous");
        pragma("cache_size");
        pragma("recursive_triggers");
        setup.checkpointLogBytes = number("wal_autocheckpoint") * number("page_size");
        for (const auto &row : connection.query(
                 QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
                                "ORDER BY rowid")))
            setup.statements += row.text(QStringLiteral("sql")).toStdString() + ";";
        return setup;
    }));
}

// The store's setup for the bare SQLCipher anchor: its key first.
bench::AnchorSetup keyed(bench::AnchorSetup setup) {
    setup.statements = keyStatement() + setup.statements;
    return setup;
}

double plainAnchor(QStringList arguments, const bench::AnchorSetup &setup) {
    arguments.insert(1, QString::number(setup.checkpointLogBytes));
    QProcess anchor;
    anchor.start(QCoreApplication::applicationDirPath() + QStringLiteral("/plain_sqlite_anchor"), arguments);
    anchor.write(QByteArray::fromStdString(setup.statements));
    anchor.closeWriteChannel();
    if (!anchor.waitForFinished(-1) || anchor.exitCode() != 0)
        throw std::runtime_error("plain SQLite anchor failed: " + anchor.readAllStandardError().toStdString());
    return anchor.readAllStandardOutput().trimmed().toDouble();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QList<MessageEntryCompanion> batch(int index) {
    QList<MessageEntryCompanion> records;
    records.reserve(kBatchSize);
    for (int i = 0; i < kBatchSize; ++i) {
        const auto raw = bench::rawMessage(std::int64_t(index) * kBatchSize + i);
        auto record = MessageEntryCompanion::insert(QString::fromStdString(raw.id), QString::fromStdString(raw.chatId),
                                                    QString::fromStdString(raw.sender),
                                                    QString::fromStdString(raw.text), raw.timestamp);
        record.isRead = raw.isRead;
        records.append(std::move(record));
    }
    return records;
}

double storeInsertSeconds() {
    QTemporaryDir dir;
    auto database = openDatabase(dir.filePath(QStringLiteral("app_database.sqlite")));
    drain(*database);
    std::vector<QList<MessageEntryCompanion>> batches;
    for (int i = 0; i < kInsertBatches; ++i) batches.push_back(batch(i));
    const auto start = std::chrono::steady_clock::now();
    for (auto &records : batches) await(database->messageDao().insertMessages(std::move(records)));
    return secondsSince(start);
}

// Each iteration inserts the same rows three times into new files: with
// plain SQLite, with the bare SQLCipher library and through the store, one
// right after the other, so that the machine's load weighs alike on the
// three; the ratios are the medians of the iterations'.
void BM_InsertBatches(benchmark::State &state) {
    const auto setup = storeSetup();
    const double rows = kInsertBatches * kBatchSize;
    std::vector<double> plain, raw, store, storeToPlain, storeToRaw, rawToPlain;
    for (auto _ : state) {
        QTemporaryDir dir;
        plain.push_back(plainAnchor({QStringLiteral("insert"), dir.filePath(QStringLiteral("plain.sqlite")),
                                     QString::number(kInsertBatches), QString::number(kBatchSize)},
                                    setup));
        raw.push_back(bench::insertInBatches(dir.filePath(QStringLiteral("raw.sqlite")).toStdString(),
                                             keyed(setup), kInsertBatches, kBatchSize));
        store.push_back(storeInsertSeconds());
        state.SetIterationTime(store.back());
        storeToPlain.push_back(plain.back() / store.back());
        storeToRaw.push_back(raw.back() / store.back());
        rawToPlain.push_back(plain.back() / raw.back());
    }
    state.counters["plain_us_per_row"] = median(plain) / rows * 1e6;
    state.counters["raw_us_per_row"] = median(raw) / rows * 1e6;
    state.counters["store_us_per_row"] = median(store) / rows * 1e6;
    state.counters["raw_x_plain"] = median(rawToPlain);
    state.counters["store_x_plain"] = median(storeToPlain);
    state.counters["store_x_raw"] = median(storeToRaw);
}

// ---- One commit on disk ---------------------------------------------------

// Single-row transactions, one after another: the bare library on the
// store's schema in WAL mode synced at every commit, and the store's insert
// of one new message, paired per iteration as above.
void BM_CommitOne(benchmark::State &state) {
    const auto setup = keyed(storeSetup());
    std::vector<double> anchor, store, storeToAnchor;
    for (auto _ : state) {
        QTemporaryDir dir;
        anchor.push_back(bench::commitOneByOne(dir.filePath(QStringLiteral("raw.sqlite")).toStdString(), setup, kCommits));
        auto database = openDatabase(dir.filePath(QStringLiteral("app_database.sqlite")));
        drain(*database);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCommits; ++i) await(database->messageDao().insertMessage(newMessage(kChat)));
        store.push_back(secondsSince(start) / kCommits);
        state.SetIterationTime(store.back());
        storeToAnchor.push_back(anchor.back() / store.back());
    }
    state.counters["wal_anchor_ms"] = median(anchor) * 1e3;
    state.counters["store_ms"] = median(store) * 1e3;
    state.counters["store_x_anchor"] = median(storeToAnchor);
}

// ---- A watched conversation while messages arrive -------------------------

// The work one arriving message causes on the database thread while the
// conversation of kChat is on screen: its write and every watcher it wakes.
void watchedConversation(benchmark::State &state, const QString &arrivingIn) {
    auto &fixture = chatFixture(int(state.range(0)), 200, FixtureUse::written);
    auto &database = *fixture.database;
    auto conversation = database.messageDao().watchNewestMessages(kChat, kPageSize);
    QObject screen;
    int results = 0;
    conversation->listen(&screen, [&](const QList<MessageEntry> &) { ++results; });
    drain(database);
    for (auto _ : state) {
        await(database.messageDao().insertMessage(newMessage(arrivingIn)));
        drain(database);
    }
    QCoreApplication::processEvents();
    state.counters["results"] = results;
}

void BM_WatchedConversation_MessageInAnotherChat(benchmark::State &state) {
    watchedConversation(state, kOtherChat);
}

void BM_WatchedConversation_MessageInThisChat(benchmark::State &state) {
    watchedConversation(state, kChat);
}

// ---- The whole history, as the sync reads it -------------------------------

// `rows` messages in 200 chats, written out of time order as a history
// arrives from another device: the time index visits the table's pages in
// no order.
struct HistoryFixture {
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<RawConnection> anchor;
};

HistoryFixture &historyFixture(int rows) {
    static std::map<int, std::unique_ptr<HistoryFixture>> fixtures;
    auto &fixture = fixtures[rows];
    if (fixture) return *fixture;
    fixture = std::make_unique<HistoryFixture>();
    const QString file = fixture->dir.filePath(QStringLiteral("app_database.sqlite"));
    fixture->database = openDatabase(file);
    drain(*fixture->database);
    {
        RawConnection connection(file);
        connection.exec("BEGIN");
        auto *insert = connection.statement(
            "INSERT INTO messages (id, chat_id, sender, text, timestamp, is_read) VALUES (?, ?, ?, ?, ?, 1)");
        for (int n = 0; n < rows; ++n) {
            const QString chat = QStringLiteral("42070%1").arg(n % 200);
            sqlite3_reset(insert);
            bindText(insert, 1, QStringLiteral("history-%1").arg(n));
            bindText(insert, 2, chat);
            bindText(insert, 3, chat);
            bindText(insert, 4, QStringLiteral("History message number %1 with a little text").arg(n));
            // A permutation of the times: 7919 is prime to every size used.
            sqlite3_bind_int64(insert, 5, 1'600'000'000'000 + (std::int64_t(n) * 7919) % rows);
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("fixture insert failed");
        }
        connection.exec("COMMIT");
    }
    fixture->anchor = std::make_unique<RawConnection>(file);
    return *fixture;
}

// The floor: every id and chat read in the table's own order.
void BM_HistoryRead_Anchor(benchmark::State &state) {
    auto &fixture = historyFixture(int(state.range(0)));
    for (auto _ : state) {
        auto *query = fixture.anchor->statement("SELECT id, chat_id FROM messages ORDER BY rowid");
        std::int64_t rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(query, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(query, 1));
            ++rows;
        }
        if (rows != state.range(0)) state.SkipWithError("expected every row");
    }
}

// What the sync's id lists read: every message's key, oldest first.
void BM_HistoryRead_Store(benchmark::State &state) {
    auto &fixture = historyFixture(int(state.range(0)));
    for (auto _ : state) {
        const auto keys = await(fixture.database->messageDao().getAllMessageKeys());
        if (keys.size() != state.range(0)) state.SkipWithError("expected every row");
    }
}

const std::vector<std::int64_t> kChatSizes{10'000, 100'000, 1'000'000};

void chatSizes(benchmark::internal::Benchmark *benchmark) {
    for (const auto rows : kChatSizes) benchmark->Arg(rows);
}

BENCHMARK(BM_NewestPage_Anchor)->Apply(chatSizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_NewestPage_Store)->Apply(chatSizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
const std::vector<std::int64_t> kFarBack{1'000, 10'000, 50'000, kFarBackChat - kPageSize};

void farBack(benchmark::internal::Benchmark *benchmark) {
    benchmark->ArgName("back");
    for (const auto back : kFarBack) benchmark->Arg(back);
}

BENCHMARK(BM_PageFarBack_Anchor)->Apply(farBack)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PageFarBack_Offset)->Apply(farBack)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PageFarBack_Store)->Apply(farBack)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PageFarBack_StoreCounted)->Apply(farBack)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_JumpFarBack_Counted)->Apply(farBack)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_JumpFarBack_Store)->Apply(farBack)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GalleryMessages_EveryRow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GalleryMessages_Store)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnreadCount_Anchor)->ArgName("unread")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_UnreadCount_Store)->ArgName("unread")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IncomingUnread_Store)->ArgName("unread")->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HistoryRead_Anchor)->ArgName("messages")->Arg(10'000)->Arg(30'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistoryRead_Store)->ArgName("messages")->Arg(10'000)->Arg(30'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertBatches)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitOne)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchedConversation_MessageInAnotherChat)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WatchedConversation_MessageInThisChat)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
