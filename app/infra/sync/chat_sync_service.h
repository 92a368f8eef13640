#pragma once

#include "core/avatar/avatar_config.h"
#include "infra/sync/media_sync_handler.h"
#include "l10n/app_strings.h"
#include "models/sync_state.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velorin {

class AsyncEvent;
class AvatarStore;
class ContactDao;
class DatabaseJobRunner;
class DecodedFrame;
class IdentityKeys;
class MediaCache;
class MediaCachingService;
class MediaChunkAssembler;
class MessageDao;
class WebSocketManager;

// Keeps the user's phone and this computer in step over the relay: contact
// settings, message history, deletions and the avatar. A coin toss decides
// which device leads a run; both devices hold the account's identity, from
// which they derive the key that seals every payload. Only payloads that
// open under that key are read. A run's peer counts as proven once a sealed
// payload of that run has opened; the unsealed deletions are taken only from
// a proven peer within its run (earlier ones wait for the proof and go with
// a run that ends without it), and this side's id lists go only to a proven
// peer. A key response without a key, or none at all, ends the run. After a run, media the cache lacks come from
// the server, else from the other device in sealed chunks; chunks fill only
// the missing slots of messages this side asked for. One per process;
// listeners hear of every change of state, progress, detail or error.
class ChatSyncService : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<AvatarStore> avatarStore;
        // The message and contact tables are read and written through it.
        std::shared_ptr<DatabaseJobRunner> database;
        std::shared_ptr<IdentityKeys> keyManager;
        std::shared_ptr<MediaCache> mediaCache;
        // None: one over `mediaCache`.
        std::shared_ptr<MediaCachingService> mediaCaching;
        std::shared_ptr<WebSocketManager> socket;
        std::shared_ptr<const LocaleSource> locale = LocaleSource::system();
        // A value in [0, 2^30) from a cryptographically secure source.
        std::function<qint64()> coin;
        // The program's private folder, where received media are opened
        // before the cache takes them.
        QString temporaryFolder;
    };

    struct Timing {
        // Silence that ends a run as if the peer were lost.
        std::chrono::milliseconds watchdog{300000};
        // How long a run waits for the phone's identity key.
        std::chrono::milliseconds keyWait{20000};
        // How long a manual start waits for the other device.
        std::chrono::milliseconds manualWait{12000};
        // After equal coins, before the next toss.
        std::chrono::milliseconds retoss{50};
        // After a merge, before a state that did not move on falls back to idle.
        std::chrono::milliseconds idleAfterMerge{3000};
        // Between two batches of records.
        std::chrono::milliseconds batchPause{15};
        // After each chunk of media sent.
        std::chrono::milliseconds chunkPause{20};
        // How long the media pull waits for the other device's answer.
        std::chrono::milliseconds mediaRequestWait{60000};
    };

    static constexpr int kIdsPerFrame = 500;
    // Id frames sent in one turn of the event loop.
    static constexpr int kIdFramesPerTurn = 5;
    // The longest id series taken: 200,000 messages, ten times a large
    // history; a longer announced one is refused whole.
    static constexpr int kMaxIdFrames = 400;
    static constexpr int kRecordsPerBatch = 20;
    // Received records are written once this many have gathered.
    static constexpr int kFlushThreshold = 100;

    ChatSyncService(Services services, Timing timing, QObject *parent = nullptr);
    explicit ChatSyncService(Services services, QObject *parent = nullptr);
    ~ChatSyncService() override;

    // Once per object: starts reading the relay's sync frames.
    void startListening();
    // The user's "Sync now": a fresh coin, then waits for the other device.
    QCoro::Task<void> triggerManualSync();
    // The answer "with media" to the media question: starts the media pull
    // once the latest run has merged, unless one runs.
    void confirmMediaSync();
    // The answer "messages only" to the media question.
    void skipMediaSync();
    // The given avatar, else the stored one, sealed for the other device.
    // Raises when the sync key cannot be had.
    QCoro::Task<void> sendAvatar(std::optional<AvatarConfig> config = std::nullopt);
    // Stops listening and every timer; nothing is announced afterwards.
    void dispose();

    SyncState state() const { return m_state; }
    double progress() const { return m_progress; }
    const std::optional<QString> &detail() const { return m_detail; }
    const std::optional<QString> &error() const { return m_error; }
    bool isSyncing() const { return m_isSyncing; }

Q_SIGNALS:
    void changed();
    // A running sync lost the other device.
    void peerDisconnected();

private:
    using Json = nlohmann::ordered_json;

    void onEvent(const DecodedFrame &frame);
    bool acceptFrameFrom(const Json &frame, const QString &type) const;
    void kickWatchdog();

    void sendCoin();
    void onReceiveCoin(const Json &frame);
    QCoro::Task<void> beginSync(bool initiator);
    QCoro::Task<void> refreshSessionKey();
    QCoro::Task<void> onReceivePrivateKey(Json frame);
    QCoro::Task<void> continueAfterKeyExchange();
    void onKeyExchangeTimeout();
    void onManualTimeout();
    void handlePeerDisconnected();
    void endUnconfirmedRun();
    // A sealed payload of the run `run` opened under the account's key.
    void onPeerProven(quint64 run);

    // The text of "enc": the value sealed under the sync key, empty without one.
    QString seal(const Json &value) const;
    std::optional<Json> open(const Json &frame) const;
    void send(Json frame) const;

    QCoro::Task<void> sendContacts();
    QCoro::Task<void> onReceiveContacts(Json frame);
    QCoro::Task<void> calculateSyncLists();
    QCoro::Task<void> sendIds(int pass);
    // Passes that waited for the peer's proof, one after another.
    QCoro::Task<void> sendIdPasses(QList<int> passes);
    QCoro::Task<void> sendDeletedIds();
    void onReceiveDeletedIds(const Json &frame);
    QCoro::Task<void> receiveDeletedIds(QStringList ids);
    QCoro::Task<void> receiveIds(Json frame);
    // Takes the frame as it was decoded: a need of a long history is
    // megabytes, neither copied nor freed on the UI thread.
    QCoro::Task<void> receiveNeed(DecodedFrame frame);
    QCoro::Task<void> finishSendPhase();
    void onStartResponder();
    QCoro::Task<void> receiveData(Json frame);
    void handleIncomingSyncMsg(const Json &record);
    QCoro::Task<void> flushPendingMessages();
    // `sender`: the device the completion names.
    QCoro::Task<void> onComplete(QString sender);
    QCoro::Task<void> mergeAndStartMediaSync();
    void afterMergeSettled();

    QCoro::Task<void> syncMediaInBackground();
    QCoro::Task<void> pullMissingMedia(quint64 pull);
    bool isPullRunning(quint64 pull) const;
    QCoro::Task<void> askForMedia(QString messageId, QList<MediaSlot> missing);
    QCoro::Task<void> sendMediaToPeer(QString messageId);
    // Raises when the file cannot be read or sealed.
    QCoro::Task<void> sendSlot(QString messageId, MediaSlot slot, QString path, QByteArray key);
    QCoro::Task<void> receiveMediaChunk(Json frame);
    void completeCurrentMediaRequest(const QString &messageId);
    void onMediaDone(const QString &messageId);
    // Drops what a lost peer was sending and stops the pull before its next row.
    void dropMediaTransfer();

    void onReceiveAvatar(const Json &frame);

    void setState(SyncState state, std::optional<double> progress = std::nullopt,
                  std::optional<QString> detail = std::nullopt);
    void setError(const QString &text);
    QString tr2(const QString &english, const QString &czech) const;
    void start(QCoro::Task<void> work);

    Services m_services;
    Timing m_timing;
    std::unique_ptr<MessageDao> m_messages;
    std::unique_ptr<ContactDao> m_contacts;
    QMetaObject::Connection m_subscription;
    QMetaObject::Connection m_connectionSubscription;
    bool m_listening = false;
    bool m_disposed = false;

    SyncState m_state = SyncState::idle;
    double m_progress = 0;
    std::optional<QString> m_error;
    std::optional<QString> m_detail;

    std::optional<QString> m_peerDeviceId;
    bool m_isSyncing = false;
    // Counts runs, so that a step of an ended run stops at its next wait.
    quint64 m_run = 0;
    bool m_isInitiator = false;
    // Set once a sealed payload of this run has opened under the sync key.
    bool m_peerProven = false;
    std::optional<QByteArray> m_syncKey;
    std::optional<qint64> m_myCoin;
    int m_currentPass = 0;
    QStringList m_recentIds;
    QStringList m_olderIds;
    QTimer m_watchdog;
    QTimer m_keyExchangeTimer;
    QTimer m_manualTimer;
    bool m_sendPhaseDone = false;
    bool m_mergeStarted = false;
    // The peer of a proven run whose merge failed: its next completion
    // stores the records that run kept.
    std::optional<QString> m_unmergedPeer;
    std::vector<Json> m_pendingMessages;
    // Deletions from the run's peer that came before it was proven.
    QStringList m_deferredDeletions;
    // Id passes of this side that wait for the peer to be proven, in order.
    QList<int> m_passesAwaitingProof;
    QStringList m_receivedIds;
    // The ids this run asked the other device for: the only records taken.
    QSet<QString> m_askedIds;
    int m_expectedIdChunks = 1;
    int m_receivedIdChunks = 0;
    qint64 m_expectedCount = 0;
    qint64 m_receivedCount = 0;

    bool m_mediaSyncRunning = false;
    // Counts pulls, so that one stopped by peer loss ends at its next row.
    quint64 m_mediaPull = 0;
    std::optional<QString> m_mediaRequestId;
    std::shared_ptr<AsyncEvent> m_mediaRequest;
    std::unique_ptr<MediaChunkAssembler> m_mediaChunks;
    // The slots still missing of each message asked for: the only ones a
    // chunk may fill.
    QHash<QString, QList<MediaSlot>> m_askedSlots;
    // Media being stored, per message, and the messages whose sender has
    // finished meanwhile: their request ends once the stores have.
    QHash<QString, int> m_storing;
    QSet<QString> m_doneWhileStoring;
};

} // namespace velorin
