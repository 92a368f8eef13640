#pragma once

#include "core/crypto/ec_key_pair.h"
#include "infra/sync/chat_sync_service.h"
#include "support/desktop/desktop_harness.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace velorin {
class AppDatabase;
class AvatarStore;
class DiskMediaCache;
struct MessageEntry;
} // namespace velorin

namespace velorin::test {

class FailingJobRunner;
class FixedLocale;
class RelayThread;

// One device of the account with its own database, avatar store and chat
// sync over a connection manager pointed at the relay. Texts are English.
class SyncTestDevice {
public:
    enum class Media {
        // `harness.mediaCache`, which records what it is told.
        Recording,
        // `diskCache`: the media cache on disk in the device's folder, with
        // received media opened in its "tmp" folder.
        OnDisk,
    };

    // `coin`: the values this device tosses, the last one repeated.
    SyncTestDevice(RelayServer &relay, const QString &folder, const EcKeyPair &identity, ChatSyncService::Timing timing,
                   QList<qint64> coins, Media media = Media::Recording);
    ~SyncTestDevice();

    static ChatSyncService::Timing shortTiming();

    bool connect(const QString &phone);
    // With the relay on a thread of its own (the device was given the relay
    // that runs there).
    bool connect(RelayThread &relayThread, const QString &phone);
    QString deviceId() const;

    void store(const QList<MessageEntry> &messages);
    QList<MessageEntry> messages();
    // The record of every stored message, by id.
    QStringList records();

    DesktopHarness harness;
    std::shared_ptr<AppDatabase> database;
    std::shared_ptr<FailingJobRunner> runner;
    std::shared_ptr<AvatarStore> avatars;
    std::shared_ptr<FixedLocale> locale;
    std::shared_ptr<DiskMediaCache> diskCache;
    std::unique_ptr<ChatSyncService> sync;
    int peerLosses = 0;

private:
    QList<qint64> m_coins;
};

// A message of `room` at `time`, its id `id`.
MessageEntry syncTestMessage(const QString &id, const QString &room, qint64 time);

} // namespace velorin::test
