#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/sql_connection.h"
#include "data/local/tables/message_table.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

using namespace velorin;

constexpr int kMessages = 100'000;
constexpr int kChats = 100;
constexpr int kBatch = 1'000;

// Runs the event loop until `task` ends and hands back its result.
template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto drive = [](QCoro::Task<T> work, std::optional<T> *out, QEventLoop *l) -> QCoro::Task<void> {
        auto value = co_await work;
        out->emplace(std::move(value));
        l->quit();
    };
    auto driver = drive(std::move(task), &result, &loop);
    if (!result) loop.exec();
    return std::move(*result);
}

void await(QCoro::Task<void> task) {
    bool done = false;
    QEventLoop loop;
    auto drive = [](QCoro::Task<void> work, bool *out, QEventLoop *l) -> QCoro::Task<void> {
        co_await work;
        *out = true;
        l->quit();
    };
    auto driver = drive(std::move(task), &done, &loop);
    if (!done) loop.exec();
}

QCoro::Task<QString> benchKey() {
    co_return QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
}

std::unique_ptr<AppDatabase> openDatabase(const QTemporaryDir &dir) {
    return std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("app_database.sqlite")), [] { return benchKey(); });
}

QString chatOf(int message) {
    return QStringLiteral("4207%1").arg(message % kChats, 5, 10, QLatin1Char('0'));
}

void insertAll(AppDatabase &database) {
    for (int start = 0; start < kMessages; start += kBatch) {
        QList<MessageEntryCompanion> batch;
        batch.reserve(kBatch);
        for (int i = start; i < start + kBatch; ++i) {
            auto record = MessageEntryCompanion::insert(QStringLiteral("msg-%1").arg(i), chatOf(i), chatOf(i),
                                                        QStringLiteral("Message number %1 with a little text").arg(i),
                                                        1'700'000'000'000 + i);
            record.isRead = (i % 7) != 0;
            batch.append(std::move(record));
        }
        await(database.messageDao().insertMessages(std::move(batch)));
    }
}

// One filled database shared by the read benchmarks.
AppDatabase &filledDatabase() {
    static QTemporaryDir dir;
    static std::unique_ptr<AppDatabase> database = [] {
        auto db = openDatabase(dir);
        insertAll(*db);
        return db;
    }();
    return *database;
}

void BM_InsertMessagesInBatches(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto database = openDatabase(dir);
        await(database->messageDao().getUnreadCountOnce(QStringLiteral("warm-up: key, file and schema")));
        state.ResumeTiming();
        insertAll(*database);
    }
    state.counters["per_message"] =
        benchmark::Counter(double(state.iterations()) * kMessages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InsertMessagesInBatches)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_NewestFiftyOfAChat(benchmark::State &state) {
    auto &database = filledDatabase();
    const MessagesTable table = database.messagesTable();
    const QString chatId = chatOf(42);
    for (auto _ : state) {
        auto rows = await(database.run([table, chatId](SqlConnection &connection) {
            QList<MessageEntry> entries;
            for (const auto &row : connection.query(
                     QStringLiteral("SELECT * FROM messages WHERE chat_id = ? ORDER BY timestamp DESC LIMIT 50"), {chatId}))
                entries.append(table.map(row));
            return entries;
        }));
        if (rows.size() != 50) state.SkipWithError("expected 50 messages");
    }
}
BENCHMARK(BM_NewestFiftyOfAChat)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WholeChatOldestFirst(benchmark::State &state) {
    auto &database = filledDatabase();
    for (auto _ : state) {
        auto rows = await(database.messageDao().getMessagesOnce(chatOf(42)));
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * (kMessages / kChats));
}
BENCHMARK(BM_WholeChatOldestFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnreadCountOfAChat(benchmark::State &state) {
    auto &database = filledDatabase();
    for (auto _ : state) {
        auto count = await(database.messageDao().getUnreadCountOnce(chatOf(42)));
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_UnreadCountOfAChat)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
