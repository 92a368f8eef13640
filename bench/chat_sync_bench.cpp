// The history sync of 10,000 to 100,000 messages in 200 chats between two
// devices of one account over the loopback relay, with the real pauses:
// batches of 20 with 15 ms after each set a floor (7.5 s for 10,000).
// Reports the time of the run, its ratio to that floor, and the longest time
// the UI thread that both devices share went without turning its event loop.
// The relay runs on a thread of its own, as a server would run in a process
// of its own: its parsing and recording of every frame (a "sync-need" of
// 100,000 ids is one frame of megabytes) is no stall of the devices.

#include "core/crypto/crypto_utils.h"
#include "data/local/tables/message_table.h"
#include "support/relay/relay_server.h"
#include "support/relay/relay_thread.h"
#include "support/sync/sync_test_device.h"
#include "support/wait_for.h"
#include "stall_meter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace velorin;
using namespace std::chrono_literals;

constexpr int kRooms = 200;

double floorSeconds(int messages) {
    return double(messages / ChatSyncService::kRecordsPerBatch) * 0.015;
}
const QString kAccount = QStringLiteral("420111");

QList<MessageEntry> history(int count) {
    QList<MessageEntry> messages;
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto message = test::syncTestMessage(QStringLiteral("m%1").arg(i), QStringLiteral("42030%1").arg(i % kRooms),
                                             1'700'000'000'000 + i);
        message.messageText = QStringLiteral("history message number %1, a line of ordinary length").arg(i);
        messages.append(message);
    }
    return messages;
}

void BM_HistorySyncOverRelay(benchmark::State &state) {
    const int messages = int(state.range(0));
    double seconds = 0;
    double longestStallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        test::RelayThread relayThread;
        // The devices read only the relay's port; everything else goes
        // through `relayThread.run` on the relay's thread.
        test::RelayServer *relay = nullptr;
        relayThread.run([&](test::RelayServer &server) {
            server.setAnswerSyncKeyRequests(true);
            relay = &server;
        });
        const EcKeyPair identity = CryptoUtils::generateKeyPair();
        QDir(folder.path()).mkpath(QStringLiteral("phone"));
        QDir(folder.path()).mkpath(QStringLiteral("desktop"));
        auto phone = std::make_unique<test::SyncTestDevice>(*relay, folder.filePath(QStringLiteral("phone")), identity,
                                                            ChatSyncService::Timing{}, QList<qint64>{2});
        auto desktop = std::make_unique<test::SyncTestDevice>(*relay, folder.filePath(QStringLiteral("desktop")),
                                                              identity, ChatSyncService::Timing{}, QList<qint64>{1});
        phone->store(history(messages));
        phone->connect(relayThread, kAccount);
        bench::StallMeter stalls;
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        stalls.start();
        desktop->connect(relayThread, kAccount);
        const bool finished = test::waitUntil(
            [&] {
                return phone->sync->state() == SyncState::awaitingMediaConfirmation &&
                       desktop->sync->state() == SyncState::awaitingMediaConfirmation;
            },
            600s);
        seconds = double(clock.nsecsElapsed()) / 1e9;
        longestStallMs = stalls.stop();

        state.PauseTiming();
        if (!finished || desktop->messages().size() != messages) state.SkipWithError("the sync did not finish");
        desktop.reset();
        phone.reset();
        state.ResumeTiming();
    }
    state.counters["seconds"] = seconds;
    state.counters["floor_seconds"] = floorSeconds(messages);
    state.counters["ratio_to_floor"] = seconds / floorSeconds(messages);
    state.counters["longest_stall_ms"] = longestStallMs;
}

BENCHMARK(BM_HistorySyncOverRelay)->ArgName("messages")->Arg(10'000)->Arg(30'000)->Arg(100'000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
