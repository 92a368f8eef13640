/*
 * Sets up one syncing device in a folder: harness, database, avatar store and a ChatSyncService
 * that listens as soon as the constructor ends. The service reaches the database through a
 * FailingJobRunner and the relay through the harness's connection manager. A test then calls
 * connect, fills the database with store and compares devices through records. The destructor
 * stops the sync first and lets outstanding database work finish before the members go.
 */
#include "support/sync/sync_test_device.h"

#include "core/avatar/avatar_store.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/disk_media_cache.h"
#include "data/local/tables/message_table.h"
#include "infra/sync/sync_processor.h"
#include "support/database_fixture.h"
#include "support/fakes/failing_job_runner.h"
#include "support/fakes/fixed_locale.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QDir>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace std::chrono_literals;

namespace velorin::test {

namespace {
QCoro::Task<QString> testKey() {
    co_return kTestKey;
}

// A sync is a conversation in order: a chunk whose handling outlasts the
// release would let the frame after it (the next chunk, "done") be handled
// first. No frame of these tests hangs, so a patient release costs nothing,
// while a loaded machine can take well over the harness's short one.
WebSocketManager::Timing inOrderTiming() {
    // Starts from the harness's timing and replaces just the frame release.
    auto timing = DesktopHarness::shortTiming();
    timing.frameRelease = 60s;
    return timing;
}
} // namespace

SyncTestDevice::SyncTestDevice(RelayServer &relay, const QString &folder, const EcKeyPair &identity,
                               ChatSyncService::Timing timing, QList<qint64> coins, Media media)
    : harness(relay, QDir(folder).filePath(QStringLiteral("prefs.json")), inOrderTiming()),
      database(std::make_shared<AppDatabase>(QDir(folder).filePath(QStringLiteral("app_database.sqlite")), testKey)),
      runner(std::make_shared<FailingJobRunner>(database)), avatars(std::make_shared<AvatarStore>(harness.preferences)),
      locale(std::make_shared<FixedLocale>(QLocale(QLocale::English))), m_coins(std::move(coins)) {
    harness.linkIdentity(identity);
    ChatSyncService::Services services;
    services.avatarStore = avatars;
    services.database = runner;
    services.keyManager = harness.keyManager;
    services.mediaCache = harness.mediaCache;
    if (media == Media::OnDisk) {
        const QDir root(folder);
        // Takes the place of the harness's recording cache in the services; with Media::Recording
        // diskCache stays null.
        diskCache = std::make_shared<DiskMediaCache>(
            harness.preferences, Paths(root.filePath(QStringLiteral("support")), root.filePath(QStringLiteral("tmp")),
                                       root.filePath(QStringLiteral("cache"))),
            ServerEndpoint::loopback(relay.port()));
        services.mediaCache = diskCache;
        services.temporaryFolder = root.filePath(QStringLiteral("tmp"));
    }
    // An aliasing pointer with an empty owner: it points at the harness's manager but never
    // deletes it. The harness is declared before sync, so it outlives the service.
    services.socket = std::shared_ptr<WebSocketManager>(std::shared_ptr<void>(), &harness.manager());
    services.locale = locale;
    // With coins 3 and 7 the first toss takes 3 and each later one answers 7, as the last value is
    // never removed. The list must hold at least one value.
    services.coin = [this] { return m_coins.size() > 1 ? m_coins.takeFirst() : m_coins.first(); };
    sync = std::make_unique<ChatSyncService>(std::move(services), timing);
    // Connected before startListening, so that a loss reported from the start on is counted.
    QObject::connect(sync.get(), &ChatSyncService::peerDisconnected, [this] { ++peerLosses; });
    sync->startListening();
}

SyncTestDevice::~SyncTestDevice() {
    // Runs while the members still exist, since the coin callback and the loss counter reach into
    // this object.
    sync->dispose();
    // Steps still waiting for the database get their answers before it goes,
    // and those they chain after them theirs.
    for (int round = 0; round < 3; ++round) {
        // The query's result is dropped, as just the wait matters. Sending the posted events
        // afterwards can start further database steps, which the next round waits for.
        test::waitFor(database->messageDao().getAllDeletedMessageIds());
        QCoreApplication::sendPostedEvents();
    }
}

// The pauses shrink to between 1 and 50 ms, while the waits stay at 12 to 60 seconds, so a slow
// machine doesn't run into them. Fields not set here keep their defaults.
ChatSyncService::Timing SyncTestDevice::shortTiming() {
    ChatSyncService::Timing timing;
    timing.watchdog = 60s;
    timing.keyWait = 20s;
    timing.manualWait = 12s;
    timing.retoss = 5ms;
    timing.idleAfterMerge = 50ms;
    timing.batchPause = 1ms;
    timing.chunkPause = 1ms;
    timing.mediaRequestWait = 20s;
    return timing;
}

bool SyncTestDevice::connect(const QString &phone) {
    return harness.connectAndRegister(phone);
}

bool SyncTestDevice::connect(RelayThread &relayThread, const QString &phone) {
    return harness.connectAndRegister(relayThread, phone);
}

QString SyncTestDevice::deviceId() const {
    // Empty when the preferences hold no id yet.
    return harness.preferences->getString(QStringLiteral("unique_device_id")).value_or(QString());
}

void SyncTestDevice::store(const QList<MessageEntry> &messages) {
    QList<MessageEntryCompanion> rows;
    for (const auto &message : messages) {
        // Goes through the sync's own JSON form to turn an entry into an insertable row. The
        // result is dereferenced unchecked, so a message must survive that round trip.
        auto row = SyncProcessor::fromJson(SyncProcessor::toJson(message), QString());
        rows.append(*row);
    }
    test::waitFor(database->messageDao().insertMessages(rows));
}

QList<MessageEntry> SyncTestDevice::messages() {
    return test::waitFor(database->messageDao().getAllMessages());
}

QStringList SyncTestDevice::records() {
    QStringList records;
    for (const auto &message : messages())
        records.append(QString::fromStdString(SyncProcessor::toJson(message).dump()));
    // Sorts the whole JSON texts, so devices with the same records give equal lists whatever order
    // their databases return the rows in.
    std::sort(records.begin(), records.end());
    return records;
}

// Sender and status are fixed and the text follows from the id: "m1" gives "text of m1". Fields
// not set here keep their defaults.
MessageEntry syncTestMessage(const QString &id, const QString &room, qint64 time) {
    MessageEntry message;
    message.id = id;
    message.chatId = room;
    message.sender = QStringLiteral("420111");
    message.messageText = QStringLiteral("text of ") + id;
    message.timestamp = time;
    message.status = MessageStatus::delivered;
    return message;
}

} // namespace velorin::test
