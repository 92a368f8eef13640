// The desktop's messaging over the loopback relay, with other users played
// by simulated devices built from the app's own protocol classes: catching
// up on what waited on the relay while the desktop was offline, sending to
// a partner, and a very long chat read through the message repository.
//
// The relay runs on a thread of its own, as a server would run in a process
// of its own, so the desktop's threads are measured apart from it. Beside
// the wall time, counters give each kind of thread's processor time over the
// measured stretch (from the kernel's per-thread clocks) and, for catching
// up, the wall time spent inside the content-key openings.
#include "thread_cpu_times.h"
#include "timed_session_cipher.h"

#include "core/crypto/crypto_utils.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/live_query.h"
#include "data/local/tables/message_table.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "infra/websocket/websocket_manager.h"
#include "models/contact.h"
#include "models/message.h"
#include "support/desktop/desktop_harness.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/relay/relay_thread.h"
#include "support/session_device.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velorin::bench {
namespace {

using namespace std::chrono_literals;

const QString kOwn = QStringLiteral("420777123456");
const QString kPartner = QStringLiteral("420111222333");
constexpr int kChats = 50;
constexpr int kMessagesPerChat = 100;
constexpr auto kCatchUpLimit = 120s;
constexpr int kSends = 1'000;
constexpr int kBigChat = 100'000;
constexpr int kHugeChat = 1'000'000;
constexpr int kPage = 50;

void require(bool condition, const char *what) {
    if (!condition) throw std::runtime_error(what);
}

double milliseconds(std::chrono::nanoseconds time) {
    return std::chrono::duration<double, std::milli>(time).count();
}

QString senderPhone(int index) {
    return QStringLiteral("42060%1").arg(index, 7, 10, QLatin1Char('0'));
}

// The desktop with its whole stack over a database of its own, and the
// relay it talks to.
class MessagingWorld {
    // First, so that they are there for everything below and gone last.
    QTemporaryDir m_dir;
    test::RelayThread m_relay;

public:
    MessagingWorld() {
        require(m_dir.isValid() && m_relay.isListening(), "no folder or no relay port");
        // The harness reads only the relay's port; everything else goes
        // through `m_relay.run` on the relay's thread.
        test::RelayServer *relayServer = nullptr;
        m_relay.run([&](test::RelayServer &relay) { relayServer = &relay; });
        // The program's own timing: after an open it waits half a second
        // before it resends and asks for history, and a frame holds the
        // queue for up to 15 s.
        desktop = std::make_unique<test::DesktopHarness>(*relayServer, m_dir.filePath(QStringLiteral("prefs.json")),
                                                         WebSocketManager::Timing{});
        const auto identity = CryptoUtils::generateKeyPair();
        desktop->linkIdentity(identity);
        desktop->storeSignedInUser(kOwn, QStringLiteral("Desk"));
        desktop->enableSessions(m_dir.path(), kOwn, identity, test::DesktopHarness::Repositories::Real);
        // Not owned: the harness keeps the session stack for as long as its
        // manager holds this.
        std::shared_ptr<IncomingSessionCipher> real(&desktop->sessions()->cipher(), [](IncomingSessionCipher *) {});
        cipher = std::make_shared<TimedSessionCipher>(std::move(real));
        desktop->manager().setSessionCipher(cipher);
    }

    // Opens, registers and, the first time, waits until the desktop's
    // prekeys are on the relay so that others can seal for it.
    void connectDesktop(const QStringList &contacts) {
        test::waitFor(desktop->manager().connect(kOwn, QStringLiteral("Desk"), std::nullopt, std::nullopt, contacts));
        require(desktop->manager().isOpen(), "the desktop did not connect");
    }

    void waitForDesktopPrekeys() {
        const QString deviceId = *desktop->manager().deviceId();
        require(test::waitUntil([&] {
                    int remaining = 0;
                    m_relay.run([&](test::RelayServer &relay) {
                        remaining = relay.directory().remainingPrekeys(kOwn, deviceId);
                    });
                    return remaining > 0;
                }),
                "the desktop's prekeys did not reach the relay");
    }

    void disconnectDesktop() { test::waitFor(desktop->manager().disconnect()); }

    std::unique_ptr<test::SimulatedDevice> device(const QString &phone, const QString &deviceId) {
        auto simulated = std::make_unique<test::SimulatedDevice>(m_relay.url(), phone, deviceId,
                                                                 CryptoUtils::generateKeyPair(), m_dir.path());
        require(simulated->registerDevice({kOwn}) && simulated->publishPrekeys(), "a device did not register");
        return simulated;
    }

    // The relay's last sequence number of the chat of `a` and `b`.
    qint64 relaySeq(const QString &a, const QString &b) {
        qint64 seq = 0;
        m_relay.run([&](test::RelayServer &relay) {
            seq = relay.directory().lastSeq(test::RelayDirectory::serverRoomId(a, b));
        });
        return seq;
    }

    // The sequence numbers the desktop has recorded as read, by server room.
    QMap<QString, qint64> desktopSeqs() const {
        QMap<QString, qint64> seqs;
        const auto text = desktop->preferences->getString(QStringLiteral("lastSeqMapJson")).value_or(QString());
        const auto map = nlohmann::json::parse(text.toStdString(), nullptr, false);
        if (!map.is_object()) return seqs;
        for (const auto &[room, seq] : map.items()) seqs.insert(QString::fromStdString(room), seq.get<qint64>());
        return seqs;
    }

    // From now on `*at` gets the time on `clock` at which the relay takes the
    // first frame of `type` (it runs on the relay's thread, hence atomic).
    void timeFirstFrame(const QString &type, const QElapsedTimer &clock, std::atomic<qint64> *at) {
        m_relay.run([&](test::RelayServer &relay) {
            QObject::connect(&relay, &test::RelayServer::frameReceived, &relay,
                             [type, &clock, at](int, const QString &received) {
                                 qint64 none = 0;
                                 if (received == type) at->compare_exchange_strong(none, clock.nsecsElapsed());
                             });
        });
    }

    DefaultMessageRepository &repository() { return *desktop->messageRepository; }
    MessageDao &messageDao() { return desktop->sessions()->database().messageDao(); }

    std::unique_ptr<test::DesktopHarness> desktop;
    std::shared_ptr<TimedSessionCipher> cipher;
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Adds the processor time of the threads between two samples as counters,
// in milliseconds divided by `units`: the UI thread (which runs the event
// loop, the decryption and the repositories), the database workers, the
// Qt pool (large frames are parsed there), the relay.
void reportThreadCpu(benchmark::State &state, const std::vector<ThreadCpuTime> &used, int units) {
    std::chrono::nanoseconds ui{0}, database{0}, pool{0}, relay{0}, other{0};
    const QString program = QCoreApplication::applicationName().left(15);
    for (const auto &thread : used) {
        if (isMainThread(thread)) ui += thread.cpu;
        else if (thread.name == QLatin1String("relay")) relay += thread.cpu;
        else if (thread.name.startsWith(QLatin1String("Thread (pooled)"))) pool += thread.cpu;
        else if (thread.name == program) database += thread.cpu;
        else other += thread.cpu;
    }
    state.counters["ui_cpu_ms"] = milliseconds(ui) / units;
    state.counters["db_cpu_ms"] = milliseconds(database) / units;
    state.counters["pool_cpu_ms"] = milliseconds(pool) / units;
    state.counters["relay_cpu_ms"] = milliseconds(relay) / units;
    state.counters["other_cpu_ms"] = milliseconds(other) / units;
}

// 5,000 messages from 50 chats wait on the relay, sent while the desktop was
// offline; the time runs from the desktop's connect until every one is
// opened, stored and its sequence number recorded (what the desktop reports
// back to the server as read up to; history gets no delivery acknowledgement).
void BM_CatchUpAfterOffline(benchmark::State &state) {
    for (auto _ : state) {
        MessagingWorld world;
        QStringList contacts;
        for (int chat = 0; chat < kChats; ++chat) contacts.append(senderPhone(chat));
        world.connectDesktop(contacts);
        world.waitForDesktopPrekeys();
        world.disconnectDesktop();

        for (int chat = 0; chat < kChats; ++chat) {
            auto sender = world.device(senderPhone(chat), QStringLiteral("phone"));
            for (int i = 0; i < kMessagesPerChat; ++i) {
                const test::SimulatedDevice::Chat message{QStringLiteral("Zpráva %1 z chatu %2").arg(i).arg(chat),
                                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt};
                sender->sendChat(kOwn, message);
            }
            require(test::waitUntil([&] { return world.relaySeq(senderPhone(chat), kOwn) == kMessagesPerChat; }),
                    "the relay did not take every message");
        }

        const auto caughtUp = [&] {
            const auto seqs = world.desktopSeqs();
            if (seqs.size() < kChats) return false;
            for (qint64 seq : seqs)
                if (seq < kMessagesPerChat) return false;
            return true;
        };
        QElapsedTimer timer;
        std::atomic<qint64> historyAsked{0};
        world.timeFirstFrame(QStringLiteral("request-sync"), timer, &historyAsked);
        const auto cpuBefore = threadCpuTimes();
        timer.start();
        world.connectDesktop(contacts);
        require(test::waitUntil(caughtUp, kCatchUpLimit), "the desktop did not catch up");
        const auto elapsed = std::chrono::nanoseconds(timer.nsecsElapsed());
        const auto used = cpuUsedBetween(cpuBefore, threadCpuTimes());
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());

        const int messages = kChats * kMessagesPerChat;
        state.counters["messages_per_s"] = messages / std::chrono::duration<double>(elapsed).count();
        // From the history request to the end: without the connect and the
        // program's deliberate wait after it.
        state.counters["history_ms"] = milliseconds(elapsed - std::chrono::nanoseconds(historyAsked.load()));
        state.counters["decrypt_ms"] = milliseconds(world.cipher->spent);
        state.counters["opened"] = world.cipher->openings;
        reportThreadCpu(state, used, 1);

        qint64 stored = 0;
        for (int chat = 0; chat < kChats; ++chat)
            stored += test::waitFor(world.messageDao().getUnreadCountOnce(senderPhone(chat)));
        require(stored == messages, "not every message was stored");
    }
}
BENCHMARK(BM_CatchUpAfterOffline)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// One message after another to a partner with two devices: the time from
// `sendMessage` until the relay's "ack" has set the status to sent. The
// first message also starts the sessions with both devices.
void BM_SendToAPartnerWithTwoDevices(benchmark::State &state) {
    for (auto _ : state) {
        MessagingWorld world;
        world.connectDesktop({kPartner});
        auto phone = world.device(kPartner, QStringLiteral("phone"));
        auto laptop = world.device(kPartner, QStringLiteral("laptop"));

        QHash<QString, qint64> sentAt;
        QElapsedTimer clock;
        clock.start();
        QObject context;
        QObject::connect(&world.repository(), &DefaultMessageRepository::messageEvents, &context,
                         [&](const Message &message) {
                             if (message.status == MessageStatus::sent && !sentAt.contains(message.id))
                                 sentAt.insert(message.id, clock.nsecsElapsed());
                         });
        std::vector<double> latencies;
        const auto cpuBefore = threadCpuTimes();
        for (int i = 0; i < kSends; ++i) {
            const qint64 start = clock.nsecsElapsed();
            const auto message =
                test::waitFor(world.repository().sendMessage(kOwn, QStringLiteral("Zpráva číslo %1").arg(i), kPartner));
            require(test::waitUntil([&] { return sentAt.contains(message.id); }), "a message was not sent");
            latencies.push_back(milliseconds(std::chrono::nanoseconds(sentAt.value(message.id) - start)));
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::nanoseconds(clock.nsecsElapsed())).count());
        // Per message.
        reportThreadCpu(state, cpuUsedBetween(cpuBefore, threadCpuTimes()), kSends);
        state.counters["median_ms"] = percentile(latencies, 0.5);
        state.counters["p90_ms"] = percentile(latencies, 0.9);
        state.counters["first_ms"] = latencies.front();
        state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
    }
}
BENCHMARK(BM_SendToAPartnerWithTwoDevices)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A chat of `messages` messages from the partner (`unread` of them unread,
// the newest ones) beside a small one, stored the way history is.
void seedBigChat(MessageDao &dao, int unread, int messages = kBigChat) {
    constexpr int kBatch = 2'000;
    const qint64 start = 1'700'000'000'000;
    for (int first = 0; first < messages; first += kBatch) {
        QList<MessageEntryCompanion> rows;
        for (int i = first; i < std::min(first + kBatch, messages); ++i) {
            auto row = MessageEntryCompanion::insert(QStringLiteral("big-%1").arg(i), kPartner, kPartner,
                                                     QStringLiteral("Zpráva %1 dlouhého chatu").arg(i), start + i * 1000);
            row.status = MessageStatus::delivered;
            row.isRead = i < messages - unread;
            rows.append(std::move(row));
        }
        test::waitFor(dao.insertMessages(std::move(rows)));
    }
}

// The chat sizes of the long-chat benchmarks: {messages, of them unread}.
void longChats(benchmark::internal::Benchmark *benchmark) {
    benchmark->ArgNames({"messages", "unread"});
    benchmark->Args({kBigChat, 1'000})->Args({kBigChat, kBigChat})->Args({kHugeChat, kHugeChat});
}

// Opening the long chat: from watching its newest page through the
// repository until the page is there as messages.
void BM_NewestPageOfAHundredThousandMessageChat(benchmark::State &state) {
    MessagingWorld world;
    seedBigChat(world.messageDao(), 1'000);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto page = world.repository().watchNewestMessages(kPartner, kPage);
        QObject context;
        int shown = 0;
        page->listen(&context, [&](const QList<Message> &messages) { shown = static_cast<int>(messages.size()); });
        require(test::waitUntil([&] { return shown == kPage; }), "the page did not come");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::nanoseconds(timer.nsecsElapsed())).count());
    }
}
BENCHMARK(BM_NewestPageOfAHundredThousandMessageChat)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A message arriving in the long chat through the repository: stored,
// acknowledged, and the chat's unread count taken and written to the
// contact, until the repository announces the message.
void BM_IncomingMessageIntoALongChat(benchmark::State &state) {
    MessagingWorld world;
    const int unread = static_cast<int>(state.range(1));
    seedBigChat(world.messageDao(), unread, static_cast<int>(state.range(0)));
    QString announced;
    QObject context;
    QObject::connect(&world.repository(), &DefaultMessageRepository::messageEvents, &context,
                     [&](const Message &message) { announced = message.id; });
    int next = 0;
    for (auto _ : state) {
        Message message;
        message.id = QStringLiteral("new-%1").arg(next++);
        message.roomId = kPartner;
        message.sender = kPartner;
        message.text = QStringLiteral("Nová zpráva");
        message.timestamp = QDateTime::currentDateTime();
        message.status = MessageStatus::delivered;
        QElapsedTimer timer;
        timer.start();
        test::waitFor(world.repository().insertIncomingMessage(message, SessionUpdate{}));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::nanoseconds(timer.nsecsElapsed())).count());
        require(announced == message.id, "the message was not announced");
    }
    const auto contact = test::waitFor(world.desktop->contactRepository->getContact(kPartner));
    require(contact && contact->unreadCount == unread + next, "the unread count is wrong");
}
BENCHMARK(BM_IncomingMessageIntoALongChat)->Apply(longChats)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Where the time of taking the count goes: the store's answer alone, as the
// repository asks it.
void BM_UnreadCountOfALongChat(benchmark::State &state) {
    MessagingWorld world;
    seedBigChat(world.messageDao(), static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto unread = test::waitFor(world.messageDao().getUnreadCountOnce(kPartner));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::nanoseconds(timer.nsecsElapsed())).count());
        require(unread == state.range(1), "the unread count is wrong");
    }
}
BENCHMARK(BM_UnreadCountOfALongChat)->Apply(longChats)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorin::bench
