// What a 1,000-entry history batch costs the UI thread: opening each entry
// (ratchet step for its content key, then the text) and the sequence
// bookkeeping that every entry passes through, with its preference writes.

#include "core/crypto/crypto_utils.h"
#include "core/crypto/double_ratchet.h"
#include "core/utils/preferences.h"
#include "infra/websocket/websocket_sync_bookkeeping.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace velorin;

constexpr int kEntries = 1'000;
constexpr int kRooms = 20;
const QString kOwnPhone = QStringLiteral("420777123456");

// One sealed history entry as the desktop receives it.
struct SealedEntry {
    RatchetMessage sealedKey;
    QString text;
};

struct Batch {
    DoubleRatchet receiver;
    std::vector<SealedEntry> entries;
};

Batch sealBatch() {
    const EcKeyPair receiverKey = CryptoUtils::generateKeyPair();
    const QByteArray secret = CryptoUtils::generateContentKey();
    DoubleRatchet sender = DoubleRatchet::initiator(receiverKey.publicKey, secret);
    Batch batch{DoubleRatchet::responder(receiverKey, secret), {}};
    batch.entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray contentKey = CryptoUtils::generateContentKey();
        batch.entries.push_back(
            {sender.encrypt(QString::fromLatin1(contentKey.toBase64())),
             CryptoUtils::encrypt(QStringLiteral("history message number %1, a line of ordinary length").arg(i),
                                  contentKey)});
    }
    return batch;
}

QString open(DoubleRatchet &receiver, const SealedEntry &entry) {
    const QByteArray contentKey = QByteArray::fromBase64(receiver.decrypt(entry.sealedKey).toLatin1());
    return CryptoUtils::decrypt(entry.text, contentKey);
}

// A bookkeeping that has been in use for a while: a full list of notified ids
// makes the preferences file about 80 KB.
struct Bookkeeping {
    QTemporaryDir dir;
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(dir.filePath(QStringLiteral("shared_preferences.json")));
    WebSocketSyncBookkeeping sync{[] { return kOwnPhone; }, preferences};
    qint64 nextSeq = 1;
    int nextId = 0;

    Bookkeeping() {
        sync.restore();
        for (int i = 0; i < WebSocketSyncBookkeeping::kMaxNotifiedIds; ++i) sync.rememberNotified(nextMessageId());
        sync.flush();
        preferences->flushNow();
    }

    QString nextMessageId() { return QStringLiteral("5f0c7a52-1d1e-4c3b-9a57-%1").arg(nextId++, 12, 10, QLatin1Char('0')); }

    // What the incoming path records for one entry.
    void record(int entry) {
        sync.recordSeq(QStringLiteral("group_%1").arg(entry % kRooms), nextSeq++);
        sync.rememberNotified(nextMessageId());
    }

    // Lets the saves the batch started finish, off the clock.
    void settle() {
        sync.flush();
        QDeadlineTimer deadline(std::chrono::seconds(10));
        bool saved = false;
        auto waiting = [](std::shared_ptr<Preferences> prefs, bool *done) -> QCoro::Task<void> {
            *done = co_await prefs->flush();
        };
        auto driver = waiting(preferences, &saved);
        while (!saved && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
};

// Between entries the real handler awaits the next step, so the event loop
// runs and the save window can end in the middle of a batch.
void yieldToEventLoop() {
    QCoreApplication::processEvents();
}

void reportWrites(benchmark::State &state, const Bookkeeping &bookkeeping, int writesBefore) {
    state.counters["file_writes_per_batch"] = benchmark::Counter(
        static_cast<double>(bookkeeping.preferences->fileWrites() - writesBefore) / static_cast<double>(state.iterations()));
}

void BM_HistoryBatchBookkeepingOnly(benchmark::State &state) {
    Bookkeeping bookkeeping;
    const int writesBefore = bookkeeping.preferences->fileWrites();
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i) {
            bookkeeping.record(i);
            yieldToEventLoop();
        }
        state.PauseTiming();
        bookkeeping.settle();
        state.ResumeTiming();
    }
    reportWrites(state, bookkeeping, writesBefore);
}
BENCHMARK(BM_HistoryBatchBookkeepingOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryBatchDecryptOnly(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        Batch batch = sealBatch();
        state.ResumeTiming();
        for (const auto &entry : batch.entries) {
            benchmark::DoNotOptimize(open(batch.receiver, entry));
            yieldToEventLoop();
        }
    }
}
BENCHMARK(BM_HistoryBatchDecryptOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryBatchDecryptAndBookkeeping(benchmark::State &state) {
    Bookkeeping bookkeeping;
    const int writesBefore = bookkeeping.preferences->fileWrites();
    for (auto _ : state) {
        state.PauseTiming();
        Batch batch = sealBatch();
        state.ResumeTiming();
        for (int i = 0; i < kEntries; ++i) {
            benchmark::DoNotOptimize(open(batch.receiver, batch.entries[static_cast<std::size_t>(i)]));
            bookkeeping.record(i);
            yieldToEventLoop();
        }
        state.PauseTiming();
        bookkeeping.settle();
        state.ResumeTiming();
    }
    reportWrites(state, bookkeeping, writesBefore);
}
BENCHMARK(BM_HistoryBatchDecryptAndBookkeeping)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
