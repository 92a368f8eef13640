/*
 * Exchanges contacts, deletions, messages and media between two devices of one account over the
 * websocket. Frames enter through onEvent, which runs short handlers directly and starts the
 * longer ones as coroutines. A run goes through a coin toss, a key check, sealed contacts, id
 * lists in two passes, the records the other side lacks, and a merge; media follow only once
 * confirmed. The side with the higher coin sends its ids first, the other when told to. The
 * coroutines share the run's members, so after a wait they check that the object still lives and,
 * where a newer run could interfere, that m_run is unchanged.
 */
#include "infra/sync/chat_sync_service.h"

#include "core/avatar/avatar_store.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/identity_keys.h"
#include "core/crypto/session_update.h"
#include "core/utils/async.h"
#include "core/utils/async_event.h"
#include "core/utils/failure_description.h"
#include "core/utils/file_system_exception.h"
#include "core/utils/log.h"
#include "core/utils/run_in_background.h"
#include "data/local/daos/contact_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/database_job_runner.h"
#include "data/local/media_cache.h"
#include "data/local/tables/message_table.h"
#include "data/services/media_caching_service.h"
#include "infra/sync/media_chunk_assembler.h"
#include "infra/sync/sync_history_records.h"
#include "infra/sync/sync_processor.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "models/json_parse.h"
#include "models/json_reader.h"

#include <QPointer>
#include <QSet>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <cstring>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kTag = "[AutoSync]";
// 2^30 divides the 2^32 values of a quint32 evenly, so the remainder favours no coin.
constexpr qint64 kCoinRange = qint64(1) << 30;

// Draws a coin from 0 to 1073741823. Four random bytes are read as one number and reduced:
// 1073741829, for example, becomes 5. The byte order of the machine does not matter, because the
// bytes are random anyway.
qint64 secureCoin() {
    const QByteArray bytes = CryptoUtils::generateRandomBytes(4);
    quint32 value = 0;
    std::memcpy(&value, bytes.constData(), sizeof value);
    return qint64(value) % kCoinRange;
}

bool isServerFrame(const QString &type) {
    return type == QLatin1String("peer-connected") || type == QLatin1String("peer-disconnected");
}

// A missing key and a value that is not a string both give an empty string, so callers treat empty
// as absent and need no type check of their own.
QString textOf(const Json &frame, const char *key) {
    const auto it = frame.find(key);
    return it != frame.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Items that are not strings are skipped, so the list can be shorter than the array in the frame.
QStringList textsOf(const Json &frame, const char *key) {
    QStringList texts;
    const auto it = frame.find(key);
    if (it == frame.end() || !it->is_array()) return texts;
    for (const auto &item : *it)
        if (item.is_string()) texts.append(QString::fromStdString(item.get<std::string>()));
    return texts;
}

// Cuts a window out of the list and stops at its end: from 4, count 3 over 5 ids gives one id. An
// empty list gives an empty array, which sendIds relies on for its single empty frame.
Json idArray(const QStringList &ids, qsizetype from, qsizetype count) {
    Json array = Json::array();
    for (qsizetype i = from; i < from + count && i < ids.size(); ++i) array.push_back(ids[i].toStdString());
    return array;
}

Json frameOf(const char *type) {
    Json frame = Json::object();
    frame["type"] = type;
    return frame;
}

} // namespace

ChatSyncService::ChatSyncService(Services services, Timing timing, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_timing(timing),
      m_messages(std::make_unique<MessageDao>(*m_services.database, Clock::system())),
      m_contacts(std::make_unique<ContactDao>(*m_services.database)),
      m_mediaChunks(std::make_unique<MediaChunkAssembler>()) {
    // A caller can supply its own coin, which makes the choice of the initiator predictable;
    // without one the random coin is used.
    if (!m_services.coin) m_services.coin = secureCoin;
    // A cache given without a caching service gets one built on it, so the media pull can try the
    // server before it asks the peer.
    if (!m_services.mediaCaching && m_services.mediaCache)
        m_services.mediaCaching = std::make_shared<MediaCachingService>(m_services.mediaCache);
    for (QTimer *timer : {&m_watchdog, &m_keyExchangeTimer, &m_manualTimer}) timer->setSingleShot(true);
    // The watchdog is restarted by accepted frames outside a run too, so its expiry counts only
    // while a run is on. Silence from the peer is then handled like a disconnect.
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (m_isSyncing) handlePeerDisconnected();
    });
    connect(&m_keyExchangeTimer, &QTimer::timeout, this, [this] { onKeyExchangeTimeout(); });
    connect(&m_manualTimer, &QTimer::timeout, this, [this] { onManualTimeout(); });
}

ChatSyncService::ChatSyncService(Services services, QObject *parent)
    : ChatSyncService(std::move(services), Timing{}, parent) {}

ChatSyncService::~ChatSyncService() = default;

void ChatSyncService::startListening() {
    // A second call must not connect the signals again, or each frame would be handled twice.
    // After dispose the service cannot be started again.
    if (m_listening || m_disposed) return;
    m_listening = true;
    auto *events = m_services.socket->events();
    QObject::disconnect(m_subscription);
    m_subscription = connect(events, &WebSocketEventStreams::syncEvents, this,
                             [this](const DecodedFrame &frame) { onEvent(frame); });
    // This device's own connection dropping loses the peer as surely as the
    // peer's: the run cannot go on and must not block the next one.
    m_connectionSubscription = connect(events, &WebSocketEventStreams::connectionState, this, [this](bool open) {
        if (!open) handlePeerDisconnected();
    });
    logTagged(kTag) << "listening";
}

// Cuts the signals and timers first. Coroutines already under way are not cancelled; m_disposed
// keeps them from emitting signals and stops a pending retoss and the media pull.
void ChatSyncService::dispose() {
    QObject::disconnect(m_subscription);
    QObject::disconnect(m_connectionSubscription);
    m_watchdog.stop();
    m_keyExchangeTimer.stop();
    m_manualTimer.stop();
    m_disposed = true;
}

// Runs a coroutine without the caller waiting for it, so the dispatch can return to the event loop
// while the work goes on.
void ChatSyncService::start(QCoro::Task<void> work) {
    detach(std::move(work), kTag);
}

QString ChatSyncService::tr2(const QString &english, const QString &czech) const {
    return m_services.locale->strings().tr2(english, czech);
}

// Dispatch -------------------------------------------------------------------

void ChatSyncService::onEvent(const DecodedFrame &decoded) {
    if (m_disposed) return;
    const Json &frame = decoded.json();
    if (!frame.is_object()) return;
    const QString type = textOf(frame, "type");
    // Only the relay itself speaks without a device id; a frame of a device
    // that names none cannot be told apart from an injected one.
    if (!isServerFrame(type) && textOf(frame, "deviceId").isEmpty()) return;
    // Covers what the handlers throw directly. An exception inside a started coroutine is held by
    // its task and does not reach this catch.
    try {
        // Taken before the peer check and the watchdog: an avatar belongs to no run, so it may
        // come from another device than the run's peer and must not prolong a stalled run.
        if (type == QLatin1String("sync-avatar")) return onReceiveAvatar(frame);
        if (!acceptFrameFrom(frame, type)) return;
        kickWatchdog();
        // A peer that appears is offered a coin only while no run is on; a new coin in the middle
        // of one would replace the value that decided who leads it.
        if (type == QLatin1String("peer-connected")) {
            start(sendAvatar());
            if (!m_isSyncing) sendCoin();
        } else if (type == QLatin1String("peer-disconnected")) {
            handlePeerDisconnected();
        } else if (type == QLatin1String("sync-coin")) {
            onReceiveCoin(frame);
        } else if (type == QLatin1String("sync-key-response")) {
            start(onReceivePrivateKey(frame));
        } else if (type == QLatin1String("sync-contacts")) {
            start(onReceiveContacts(frame));
        } else if (type == QLatin1String("sync-ids")) {
            start(receiveIds(frame));
        } else if (type == QLatin1String("sync-deleted")) {
            onReceiveDeletedIds(frame);
        } else if (type == QLatin1String("sync-need")) {
            start(receiveNeed(decoded));
        } else if (type == QLatin1String("sync-expect")) {
            // The announced count only feeds the progress display. It does not decide when the
            // sending side is finished; the completion frames do that.
            m_expectedCount = JsonReader(frame).numberOrZero("count");
            m_receivedCount = 0;
        } else if (type == QLatin1String("sync-data")) {
            start(receiveData(frame));
        } else if (type == QLatin1String("sync-start-responder")) {
            onStartResponder();
        } else if (type == QLatin1String("sync-complete")) {
            // The sender's id goes along because a completion outside a run is accepted only from
            // the peer whose merge failed before.
            start(onComplete(textOf(frame, "deviceId")));
        } else if (type == QLatin1String("sync-need-media") ||
                   (type == QLatin1String("sync-media") && textOf(frame, "action") == QLatin1String("sync-need-media"))) {
            // A request for media comes either under its own type or as a media frame with that
            // action. This test must stand before the plain media frame, or the second form would
            // be read as a chunk.
            start(sendMediaToPeer(textOf(frame, "messageId")));
        } else if (type == QLatin1String("sync-media")) {
            start(receiveMediaChunk(frame));
        } else if (type == QLatin1String("sync-media-done")) {
            onMediaDone(textOf(frame, "messageId"));
        }
    } catch (const std::exception &failure) {
        logTagged(kTag) << "ignored a malformed" << type << "frame:" << describeFailure(failure);
    }
}

// A coin passes from any device, since it is the coin that chooses the peer. Other frames of
// devices must carry the peer's id once it is known; until then, no device is ruled out here.
bool ChatSyncService::acceptFrameFrom(const Json &frame, const QString &type) const {
    if (type == QLatin1String("sync-coin") || isServerFrame(type)) return true;
    return !m_peerDeviceId || textOf(frame, "deviceId") == *m_peerDeviceId;
}

void ChatSyncService::kickWatchdog() {
    m_watchdog.start(m_timing.watchdog);
}

void ChatSyncService::send(Json frame) const {
    m_services.socket->outgoing()->sendSyncData(std::move(frame));
}

// Coin toss and the start of a run ---------------------------------------------

void ChatSyncService::sendCoin() {
    m_myCoin = m_services.coin();
    auto frame = frameOf("sync-coin");
    frame["value"] = *m_myCoin;
    send(std::move(frame));
}

// Settles who leads. With 700 here and 300 there, 300 < 700 makes this side the initiator, while
// the other side compares 700 < 300 and becomes the responder. Both reach opposite answers from
// the same two numbers without any further agreement.
void ChatSyncService::onReceiveCoin(const Json &frame) {
    const qint64 peerValue = JsonReader(frame).numberOrZero("value");
    const bool wasSet = m_myCoin.has_value();
    // A coin that arrives before this side has tossed is answered at once; the value sent here is
    // the one compared below.
    if (!wasSet) sendCoin();
    // Equal coins name no leader: with 500 on both sides neither is lower, and both would become
    // responders waiting for each other. A new coin is tossed after a pause and no run starts from
    // this frame.
    if (peerValue == *m_myCoin) {
        QTimer::singleShot(m_timing.retoss, this, [this] {
            if (!m_disposed) sendCoin();
        });
        return;
    }
    // The own coin may have been sent before the peer was listening, so it is repeated. Only a
    // side that is not yet in a run does so, which ends the exchange: once both are running, a
    // further coin draws no reply.
    if (wasSet && !m_isSyncing) {
        auto echo = frameOf("sync-coin");
        echo["value"] = *m_myCoin;
        send(std::move(echo));
    }
    // The peer is fixed before the run starts and stays fixed during it, so a third device's coin
    // cannot take over a run under way.
    if (!m_isSyncing) {
        const QString deviceId = textOf(frame, "deviceId");
        m_peerDeviceId = deviceId.isEmpty() ? std::nullopt : std::optional(deviceId);
    }
    start(beginSync(peerValue < *m_myCoin));
}

QCoro::Task<void> ChatSyncService::beginSync(bool initiator) {
    // Repeated and echoed coins lead here again; the first one starts the run and the others end
    // at this line.
    if (m_isSyncing) co_return;
    // The object can be destroyed while a coroutine waits. The guarded pointer is looked at after
    // each wait here, before any member is touched.
    QPointer self(this);
    // Set before the first wait, so that a second coin handled in the meantime cannot start
    // another run.
    m_isSyncing = true;
    // Numbers the run. A coroutine that compares its number after a wait notices that its run
    // ended and a new one began, which m_isSyncing alone would not show.
    const quint64 run = ++m_run;
    m_isInitiator = initiator;
    m_sendPhaseDone = false;
    // Nothing of the last run may count for this one: neither its merge, nor the right to retry
    // it, nor the proof its peer gave.
    m_mergeStarted = false;
    m_unmergedPeer.reset();
    m_peerProven = false;
    m_deferredDeletions.clear();
    m_passesAwaitingProof.clear();
    // A long history's lists of the last run are freed off the UI thread.
    releaseInBackground(std::exchange(m_askedIds, {}));
    m_manualTimer.stop();
    m_mediaChunks->clear();
    kickWatchdog();

    // The failure is kept as text and handled after the run check, so that a run already replaced
    // does not put its error over the state of the new one.
    std::optional<QString> failure;
    try {
        co_await refreshSessionKey();
        if (!self) co_return;
        co_await calculateSyncLists();
    } catch (const std::exception &error) {
        failure = describeFailure(error);
    }
    if (!self || run != m_run || !m_isSyncing) co_return;
    if (failure) {
        m_isSyncing = false;
        setError(tr2(QStringLiteral("The key could not be read: "), QStringLiteral("Klíč nelze načíst: ")) + *failure);
        co_return;
    }

    // A local copy of the shared pointer keeps the key manager alive while the coroutine waits,
    // even if the service is destroyed meanwhile.
    const auto keyManager = m_services.keyManager;
    auto own = co_await keyManager->getOrCreateMyKeyPair();
    if (!self || run != m_run || !m_isSyncing) co_return;
    auto request = frameOf("sync-key-request");
    request["publicKey"] = own.publicKey.toStdString();
    send(std::move(request));
    // The state has to be exchangingKeys when the timer fires, because the timeout does nothing in
    // another state.
    setState(SyncState::exchangingKeys, std::nullopt,
             tr2(QStringLiteral("Verifying identity with the other device..."),
                 QStringLiteral("Ověřuji identitu se druhým zařízením...")));
    m_keyExchangeTimer.start(m_timing.keyWait);
}

// The session key is derived from the account's private identity key and is never sent. Two
// devices that hold the same identity arrive at the same key, which is why opening a payload
// proves the peer.
QCoro::Task<void> ChatSyncService::refreshSessionKey() {
    QPointer self(this);
    const auto keyManager = m_services.keyManager;
    auto own = co_await keyManager->getOrCreateMyKeyPair();
    auto key = CryptoUtils::deriveSyncSessionKey(own.privateKey);
    if (self) m_syncKey = std::move(key);
}

void ChatSyncService::onKeyExchangeTimeout() {
    // A run that has moved on to the contacts, or has ended, is left alone by a timeout that fires
    // late.
    if (!m_isSyncing || m_state != SyncState::exchangingKeys) return;
    logTagged(kTag) << "No key response from peer -- the run ends.";
    endUnconfirmedRun();
}

// A phone of this account always answers with its key; a run that goes on
// without one would take whatever the relay sends in its name.
void ChatSyncService::endUnconfirmedRun() {
    setError(tr2(QStringLiteral("The other device did not confirm the account's identity. Try the sync again."),
                 QStringLiteral("Druhé zařízení nepotvrdilo identitu účtu. Zkus synchronizaci znovu.")));
}

// Compares the peer's public key with this side's own; no private key travels. A missing key ends
// the run as unconfirmed, and a different key means the devices hold different identities, so
// nothing sealed by one could be opened by the other.
QCoro::Task<void> ChatSyncService::onReceivePrivateKey(Json frame) {
    QPointer self(this);
    setState(SyncState::exchangingKeys, std::nullopt,
             tr2(QStringLiteral("Verifying identity with Android…"), QStringLiteral("Ověřuji identitu s Android…")));
    const QString peerKey = textOf(frame, "publicKey");
    if (peerKey.isEmpty()) {
        if (!m_isSyncing) co_return;
        logTagged(kTag) << "Key response without a key -- the run ends.";
        endUnconfirmedRun();
        co_return;
    }
    {
        std::optional<QString> ownKey;
        try {
            const auto keyManager = m_services.keyManager;
            auto own = co_await keyManager->getOrCreateMyKeyPair();
            ownKey = own.publicKey;
        } catch (const std::exception &failure) {
            logTagged(kTag) << "identity check failed:" << describeFailure(failure);
        }
        if (!self) co_return;
        if (ownKey && *ownKey != peerKey) {
            setError(tr2(QStringLiteral("The devices have different identities. Link the computer again with a QR "
                                        "code (Settings, Link a computer)."),
                         QStringLiteral("Zařízení mají různé identity. Propoj počítač znovu přes QR kód (Nastavení, "
                                        "Přihlásit počítač).")));
            co_return;
        }
    }
    co_await continueAfterKeyExchange();
}

QCoro::Task<void> ChatSyncService::continueAfterKeyExchange() {
    // Stopped first, so the wait for the key cannot end a run that has already had its answer. A
    // response outside a run goes no further than the next line.
    m_keyExchangeTimer.stop();
    if (!m_isSyncing) co_return;
    setState(SyncState::syncingContacts, std::nullopt,
             tr2(QStringLiteral("Preparing the message sync…"), QStringLiteral("Připravuji synchronizaci zpráv…")));
    co_await sendContacts();
}

void ChatSyncService::onManualTimeout() {
    // An answered toss has started a run or changed the state by now, so the error appears only if
    // the request is still unanswered.
    if (m_isSyncing || m_state != SyncState::waitingForOther) return;
    m_myCoin.reset();
    setError(tr2(QStringLiteral("The other device is not responding. Check that it is online and running."),
                 QStringLiteral("Druhé zařízení neodpovídá. Zkontroluj, že je online a spuštěné.")));
}

// Only tosses a coin and waits. The run itself begins in onReceiveCoin when the other device's
// coin arrives; the timer reports a device that stays silent.
QCoro::Task<void> ChatSyncService::triggerManualSync() {
    if (m_isSyncing) co_return;
    m_myCoin.reset();
    sendCoin();
    setState(SyncState::waitingForOther, 0.0,
             tr2(QStringLiteral("Looking for the other device…"), QStringLiteral("Hledám druhé zařízení…")));
    m_manualTimer.start(m_timing.manualWait);
}

// Ends the run and any media transfer after a lost peer, a lost own connection or an expired
// watchdog. The session key goes too; the next run or the next avatar derives it again.
void ChatSyncService::handlePeerDisconnected() {
    m_keyExchangeTimer.stop();
    // Wakes a media pull that waits for this peer instead of leaving it until its timeout. Without
    // a pending request the id is empty and nothing happens.
    completeCurrentMediaRequest(m_mediaRequestId.value_or(QString()));
    // With nothing under way the state stays as it is, so an error remains readable, and the
    // records of a failed merge stay available for a retry.
    if (!m_isSyncing && m_state != SyncState::syncingMedia) return;
    m_watchdog.stop();
    m_isSyncing = false;
    m_peerProven = false;
    m_pendingMessages.clear();
    m_unmergedPeer.reset();
    dropMediaTransfer();
    m_deferredDeletions.clear();
    m_passesAwaitingProof.clear();
    m_myCoin.reset();
    m_peerDeviceId.reset();
    m_syncKey.reset();
    setState(SyncState::idle);
    if (!m_disposed) Q_EMIT peerDisconnected();
}

// Sealing ----------------------------------------------------------------------

QString ChatSyncService::seal(const Json &value) const {
    if (!m_syncKey) {
        logTagged(kTag) << "No session key -- refusing to send a sync payload.";
        return {};
    }
    return CryptoUtils::encrypt(QString::fromStdString(value.dump()), *m_syncKey);
}

// Payloads that come unsealed are not read: anyone who can write to the
// account's relay channel could send them.
std::optional<Json> ChatSyncService::open(const Json &frame) const {
    // Each way of failing gives nullopt: no sealed text, no session key, a text that does not
    // decrypt, or one that is not JSON. A value therefore means the sender holds the account's
    // key, and callers take it as the peer's proof.
    const auto enc = frame.find("enc");
    if (enc == frame.end() || !enc->is_string()) {
        logTagged(kTag) << "ignored an unsealed sync payload";
        return std::nullopt;
    }
    if (!m_syncKey) return std::nullopt;
    try {
        const QString text = CryptoUtils::decrypt(QString::fromStdString(enc->get<std::string>()), *m_syncKey);
        auto value = parseJson(text.toStdString());
        if (!value) throw std::runtime_error("the payload is not JSON");
        return value;
    } catch (const std::exception &failure) {
        logTagged(kTag) << "could not open a sync payload:" << describeFailure(failure);
        return std::nullopt;
    }
}

// Contacts -------------------------------------------------------------------

QCoro::Task<void> ChatSyncService::sendContacts() {
    QPointer self(this);
    const quint64 run = m_run;
    auto contacts = co_await m_contacts->getAllContactsOnce();
    if (!self || run != m_run || !m_isSyncing) co_return;
    Json list = Json::array();
    for (const auto &contact : contacts) list.push_back(SyncContactRecord::toJson(contact));
    auto frame = frameOf("sync-contacts");
    frame["enc"] = seal(list).toStdString();
    send(std::move(frame));
    if (m_isInitiator) {
        setState(SyncState::exchangingIds);
        m_currentPass = 0;
        // May return without having sent a frame: as long as the peer is unproven, the pass is put
        // aside and sent from onPeerProven.
        co_await sendIds(0);
        if (!self || run != m_run || !m_isSyncing) co_return;
    }
    setState(SyncState::waitingForOther);
}

QCoro::Task<void> ChatSyncService::onReceiveContacts(Json frame) {
    QPointer self(this);
    const auto payload = open(frame);
    // An empty contact list proves the peer as well, since only the opening counts. Deletions and
    // id passes held back until now are released before the contacts are stored.
    if (payload) onPeerProven(m_run);
    setState(SyncState::syncingContacts, std::nullopt,
             tr2(QStringLiteral("Saving names and settings from Android…"),
                 QStringLiteral("Ukládám jména a nastavení z Android…")));
    if (payload && payload->is_array() && !payload->empty()) {
        auto locals = co_await m_contacts->getAllContactsOnce();
        if (!self) co_return;
        // The stored contacts are indexed by phone once, so each record finds its local row
        // without another query. The conversion gets that row, or nothing for a contact that is
        // new here.
        QHash<QString, ContactEntry> byPhone;
        for (const auto &contact : locals) byPhone.insert(contact.phone, contact);
        for (const auto &record : *payload) {
            const QString phone = textOf(record, "phone");
            const auto local = byPhone.contains(phone) ? std::optional(byPhone.value(phone)) : std::nullopt;
            auto row = SyncContactRecord::toCompanion(record, local);
            co_await m_contacts->insertContact(std::move(row));
            if (!self) co_return;
        }
    }
    setState(SyncState::waitingForOther);
}

// Id passes --------------------------------------------------------------------

QCoro::Task<void> ChatSyncService::calculateSyncLists() {
    QPointer self(this);
    auto messages = co_await m_messages->getAllMessageKeys();
    if (!self) co_return;
    // A long history is sorted into lists off the UI thread.
    auto split = [messages = std::move(messages)] { return SyncIdLists::from(messages); };
    auto lists = co_await runInBackground(std::move(split));
    if (!self) co_return;
    releaseInBackground(std::exchange(m_recentIds, std::move(lists.recent)));
    releaseInBackground(std::exchange(m_olderIds, std::move(lists.older)));
}

QCoro::Task<void> ChatSyncService::sendIds(int pass) {
    // Ids are sent unsealed, so they wait until the peer has opened something under the account's
    // key. The pass number is remembered and sent later by sendIdPasses.
    if (!m_peerProven) {
        m_passesAwaitingProof.append(pass);
        co_return;
    }
    QPointer self(this);
    const quint64 run = m_run;
    // The run works on its own copy of the list, because a new run may replace the member while
    // this series pauses.
    const QStringList ids = pass == 0 ? m_recentIds : m_olderIds;
    // The deletions go along with the first pass only, so that the second does not repeat them.
    if (pass == 0) start(sendDeletedIds());
    // Rounds up: a list that exactly fills a frame gives 1, a single id more gives 2. An empty
    // list still gives one frame, because the peer answers a finished series and this side would
    // otherwise wait for a reply that never comes.
    const qsizetype total = ids.isEmpty() ? 1 : (ids.size() + kIdsPerFrame - 1) / kIdsPerFrame;
    for (qsizetype chunk = 0; chunk < total; ++chunk) {
        // A long history is hundreds of frames: the event loop turns between
        // groups of them, and the series stops with its run.
        if (chunk > 0 && chunk % kIdFramesPerTurn == 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self || run != m_run || !m_isSyncing) co_return;
        }
        auto frame = frameOf("sync-ids");
        frame["ids"] = idArray(ids, chunk * kIdsPerFrame, kIdsPerFrame);
        frame["chunk"] = chunk;
        frame["total"] = total;
        frame["pass"] = pass;
        send(std::move(frame));
    }
}

// Sends the passes in the order they were put aside, each one after the other is out, so the
// frames of two series do not mix.
QCoro::Task<void> ChatSyncService::sendIdPasses(QList<int> passes) {
    QPointer self(this);
    for (const int pass : passes) {
        co_await sendIds(pass);
        if (!self) co_return;
    }
}

QCoro::Task<void> ChatSyncService::sendDeletedIds() {
    QPointer self(this);
    auto ids = co_await m_messages->getAllDeletedMessageIds();
    if (!self) co_return;
    // Unlike the id series, no deletions means no frame at all: nothing waits for an answer to
    // this list.
    for (qsizetype from = 0; from < ids.size(); from += kIdsPerFrame) {
        auto frame = frameOf("sync-deleted");
        frame["ids"] = idArray(ids, from, kIdsPerFrame);
        send(std::move(frame));
    }
}

// Deletions are unsealed, so they are taken only inside a run and only from
// its peer (the dispatch drops other devices' frames once the peer is known),
// and not before that peer has opened a payload under the account's key: the
// phone seals its contact list before it sends its deletions, while an
// identity key in clear proves nothing (the request carried this side's).
void ChatSyncService::onReceiveDeletedIds(const Json &frame) {
    if (!m_isSyncing || !m_peerDeviceId) {
        logTagged(kTag) << "ignored deletions from outside the run";
        return;
    }
    const QStringList ids = textsOf(frame, "ids");
    if (!m_peerProven) {
        // Kept in order of arrival and carried out by onPeerProven. If the proof never comes, they
        // are dropped with the run.
        m_deferredDeletions += ids;
        return;
    }
    start(receiveDeletedIds(ids));
}

void ChatSyncService::onPeerProven(quint64 run) {
    // Only the first proof of the current run has an effect, so a later payload does not start the
    // held-back work again.
    if (!m_isSyncing || run != m_run || m_peerProven) return;
    // The flag must be set before the passes are started, or sendIds would put them aside again.
    // Each list is emptied as it is handed over, so nothing is carried out twice.
    m_peerProven = true;
    if (!m_deferredDeletions.isEmpty()) start(receiveDeletedIds(std::exchange(m_deferredDeletions, QStringList())));
    if (!m_passesAwaitingProof.isEmpty()) start(sendIdPasses(std::exchange(m_passesAwaitingProof, QList<int>())));
}

// A deleted message keeps no media on this computer either.
QCoro::Task<void> ChatSyncService::receiveDeletedIds(QStringList ids) {
    QPointer self(this);
    const auto mediaCache = m_services.mediaCache;
    for (const auto &id : ids) {
        // The message is marked first, so a media file that cannot be removed does not keep the
        // message itself alive.
        co_await m_messages->markAsDeleted(id);
        if (!self) co_return;
        if (mediaCache) {
            // A file that stays must not keep the later ids from being deleted.
            try {
                co_await mediaCache->evictForMessage(id);
            } catch (const FileSystemException &failure) {
                logTagged(kTag) << "media of a deleted message stay:" << failure.message();
            }
        }
        if (!self) co_return;
    }
}

// Collects one series of the peer's ids, asks the database which of them are unknown here, and
// requests exactly those. With a total of 3 the progress goes 1/3, 2/3, 1, and the third frame
// triggers the look-up.
QCoro::Task<void> ChatSyncService::receiveIds(Json frame) {
    QPointer self(this);
    const JsonReader reader(frame);
    const qint64 chunk = reader.number("chunk").value_or(0);
    const qint64 total = reader.number("total").value_or(1);
    // Frame 0 opens a series and discards an unfinished one, so it has to arrive before the rest.
    // A total below 1 or above the limit sets the expected count to 0, and the whole series is
    // then ignored.
    if (chunk == 0) {
        releaseInBackground(std::exchange(m_receivedIds, {}));
        m_expectedIdChunks = total >= 1 && total <= kMaxIdFrames ? int(total) : 0;
        m_receivedIdChunks = 0;
    }
    // Only the frames a series announced are taken: a frame past its total,
    // or of no series, would grow the list for ever.
    if (m_receivedIdChunks >= m_expectedIdChunks || chunk < 0 || chunk >= m_expectedIdChunks) co_return;
    const QStringList ids = textsOf(frame, "ids");
    if (ids.size() > kIdsPerFrame) {
        logTagged(kTag) << "an id frame longer than any sender makes; the series is dropped";
        releaseInBackground(std::exchange(m_receivedIds, {}));
        m_expectedIdChunks = 0;
        co_return;
    }
    m_receivedIds += ids;
    ++m_receivedIdChunks;
    const QString count = QString::number(m_receivedIds.size());
    setState(SyncState::exchangingIds, m_expectedIdChunks > 0 ? double(m_receivedIdChunks) / m_expectedIdChunks : 1.0,
             tr2(QStringLiteral("Comparing messages (") + count + QStringLiteral(" IDs received)…"),
                 QStringLiteral("Porovnávám zprávy (") + count + QStringLiteral(" ID přijato)…")));
    // Until the announced number of frames is in, only the progress moves. Afterwards both
    // counters are equal, so a surplus frame is turned away above.
    if (m_receivedIdChunks != m_expectedIdChunks) co_return;

    const quint64 run = m_run;
    // Handed over whole: the look-up lets a long list go off the UI thread.
    QStringList received = std::exchange(m_receivedIds, {});
    auto unknown = co_await m_messages->getUnknownIds(std::move(received));
    if (!self || run != m_run) co_return;
    // The answer to a long history names a hundred thousand ids in one frame
    // of megabytes: the ids asked for so far and the frame's text are put
    // together off the UI thread.
    struct Asked {
        QSet<QString> ids;
        QString frameText;
    };
    // The ids of the earlier pass are joined with the new ones, since records of both passes may
    // still be waiting to be stored. The outer frame is built here, on this thread; only the long
    // list and the text are made in the background.
    auto collect = [unknown = std::move(unknown), before = m_askedIds,
                    frame = m_services.socket->outgoing()->syncDataFrame(frameOf("sync-need"))]() mutable {
        Asked asked{QSet<QString>(unknown.begin(), unknown.end()), QString()};
        asked.ids.unite(before);
        Json want = Json::array();
        for (const auto &id : unknown) want.push_back(id.toStdString());
        frame["want"] = std::move(want);
        asked.frameText = QString::fromStdString(frame.dump());
        return asked;
    };
    auto asked = co_await runInBackground(std::move(collect));
    if (!self || run != m_run) co_return;
    // Replaced before the request leaves: a record that arrived without its id in this set would
    // be ignored as unasked. The request is sent even when nothing is unknown, because the peer
    // moves on to its next step only after an answer.
    releaseInBackground(std::exchange(m_askedIds, std::move(asked.ids)));
    m_services.socket->outgoing()->sendText(asked.frameText);
    setState(SyncState::waitingForOther);
}

// Answers the peer's request with the records it lacks, then advances the send phase. An empty
// request skips straight to that last step, which is how a pass with nothing new still leads on.
QCoro::Task<void> ChatSyncService::receiveNeed(DecodedFrame frame) {
    QPointer self(this);
    // A need of a long history names a hundred thousand ids: read off the UI thread.
    auto read = [frame = std::move(frame)] { return textsOf(frame.json(), "want"); };
    auto wanted = co_await runInBackground(std::move(read));
    if (!self) co_return;
    if (!wanted.isEmpty()) {
        auto ids = co_await m_messages->getStoredIdsOldestFirst(std::move(wanted));
        if (!self) co_return;
        // Counts the ids that are stored here, not those asked for, so the announced number
        // matches what is about to be sent. With none stored, 0 is announced and the loop does not
        // run, so nothing is divided by zero.
        const qsizetype n = ids.size();
        auto expect = frameOf("sync-expect");
        expect["count"] = n;
        send(std::move(expect));
        const auto sendingText = [this, n](qsizetype k) {
            const QString progress = QString::number(k) + QLatin1Char('/') + QString::number(n);
            return tr2(QStringLiteral("Sending messages (") + progress + QStringLiteral(")…"),
                       QStringLiteral("Odesílám zprávy (") + progress + QStringLiteral(")…"));
        };
        setState(SyncState::sendingToOther, 0.0, sendingText(0));
        for (qsizetype from = 0; from < n; from += kRecordsPerBatch) {
            const qsizetype end = std::min(n, from + kRecordsPerBatch);
            // Read batch by batch: the history is never held whole.
            auto rows = co_await m_messages->getMessagesByIds(ids.mid(from, end - from));
            if (!self) co_return;
            Json records = Json::array();
            for (const auto &row : std::as_const(rows)) records.push_back(SyncProcessor::toJson(row));
            auto batch = frameOf("sync-data");
            batch["action"] = "batch";
            batch["enc"] = seal(records).toStdString();
            send(std::move(batch));
            setState(SyncState::sendingToOther, double(end) / double(n), sendingText(end));
            // The pause spreads the batches out and lets the event loop handle other frames in
            // between.
            co_await QCoro::sleepFor(m_timing.batchPause);
            if (!self) co_return;
        }
        releaseInBackground(std::move(ids));
    }
    co_await finishSendPhase();
}

// Decides what follows an answered pass. After pass 0 with older ids present, pass 1 goes out; its
// answer ends the phase. The initiator then hands the turn to the responder, and the responder,
// being last, reports completion and merges. Without older ids the phase ends after pass 0.
QCoro::Task<void> ChatSyncService::finishSendPhase() {
    // A repeated request after the last pass must not hand over the turn or report completion a
    // second time.
    if (m_sendPhaseDone) co_return;
    if (m_currentPass == 1 || m_olderIds.isEmpty()) {
        m_sendPhaseDone = true;
        if (m_isInitiator) {
            send(frameOf("sync-start-responder"));
            setState(SyncState::waitingForOther);
        } else {
            send(frameOf("sync-complete"));
            co_await mergeAndStartMediaSync();
        }
        co_return;
    }
    m_currentPass = 1;
    co_await sendIds(1);
}

// Gives the turn to the responder, whose ids start again from pass 0. The initiator ignores this
// frame, as does a side with no run.
void ChatSyncService::onStartResponder() {
    if (!m_isSyncing || m_isInitiator) return;
    m_currentPass = 0;
    m_sendPhaseDone = false;
    start(sendIds(0));
}

// Records in -------------------------------------------------------------------

QCoro::Task<void> ChatSyncService::receiveData(Json frame) {
    const QString action = textOf(frame, "action");
    if (action == QLatin1String("batch")) {
        const auto payload = open(frame);
        // A batch that opens proves the peer just as the contacts do, so the run can go on even if
        // no contact list could be opened.
        if (payload) onPeerProven(m_run);
        if (payload && payload->is_array()) {
            for (const auto &record : *payload) {
                // A record that is not an object ends the reading of its batch; those before it
                // are kept.
                if (!record.is_object()) break;
                handleIncomingSyncMsg(record);
            }
        }
    } else if (action == QLatin1String("msg")) {
        // A record outside a sealed batch could come from anyone.
        logTagged(kTag) << "ignored an unsealed sync record";
    }
    // Stores in portions, so a long history does not pile up in memory until the merge. What
    // remains below the threshold is stored by the merge.
    if (m_pendingMessages.size() >= size_t(kFlushThreshold)) co_await flushPendingMessages();
}

void ChatSyncService::handleIncomingSyncMsg(const Json &record) {
    ++m_receivedCount;
    const QString received = QString::number(m_receivedCount);
    // Without an announced count no fraction can be given, so the bar keeps its last value and
    // only the text counts on. With one, 30 of 120 records show as 0.25.
    if (m_expectedCount < 1) {
        setState(SyncState::receivingFromOther, std::nullopt,
                 tr2(QStringLiteral("Receiving messages (") + received + QStringLiteral(")…"),
                     QStringLiteral("Přijímám zprávy (") + received + QStringLiteral(")…")));
    } else {
        const QString progress = received + QLatin1Char('/') + QString::number(m_expectedCount);
        setState(SyncState::receivingFromOther, double(m_receivedCount) / double(m_expectedCount),
                 tr2(QStringLiteral("Receiving messages (") + progress + QStringLiteral(")…"),
                     QStringLiteral("Přijímám zprávy (") + progress + QStringLiteral(")…")));
    }
    m_pendingMessages.push_back(record);
}

// Stores the collected records. Those that cannot be converted, or whose id this side did not ask
// for, are left out; the others go to the database in one call, each merged with the row already
// stored. After a failure the whole portion is put back for a later attempt.
QCoro::Task<void> ChatSyncService::flushPendingMessages() {
    if (m_pendingMessages.empty()) co_return;
    QPointer self(this);
    // Taken out before the wait: records that arrive during the store go into a fresh list and are
    // neither lost nor stored twice.
    auto taken = std::exchange(m_pendingMessages, {});
    QList<MessageEntryCompanion> rows;
    QStringList ids;
    rows.reserve(qsizetype(taken.size()));
    const QString ownPhone = m_services.socket->ownPhone();
    int unasked = 0;
    for (const auto &record : taken) {
        auto row = SyncProcessor::fromJson(record, ownPhone);
        if (!row) continue;
        if (!m_askedIds.contains(row->id.value())) {
            ++unasked;
            continue;
        }
        // Ids and rows grow together, so the index the database passes to the merge function names
        // the same record in both lists.
        ids.append(row->id.value());
        rows.append(std::move(*row));
    }
    if (unasked > 0) logTagged(kTag) << "ignored" << unasked << "records this side did not ask for";
    if (rows.isEmpty()) co_return;
    MessageDao::Merge merge = [rows](qsizetype index, const std::optional<MessageEntry> &stored) {
        return SyncMessageMerge::merge(rows[index], stored);
    };
    SessionUpdate noSessions;
    std::exception_ptr failure;
    try {
        co_await m_messages->mergeOpenedMessages(std::move(ids), std::move(merge), std::move(noSessions));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // Kept behind what arrived meanwhile, for the next store.
    if (self) m_pendingMessages.insert(m_pendingMessages.end(), taken.begin(), taken.end());
    // The caller still has to learn of the failure; mergeAndStartMediaSync turns it into the
    // visible error.
    std::rethrow_exception(failure);
}

QCoro::Task<void> ChatSyncService::onComplete(QString sender) {
    // Outside a run a completion only retries the failed merge of a proven
    // run, from that run's peer; else it is the echo of a merge already done
    // or a frame no run asked for, and taking it would show the history as
    // synced and ask about media.
    if (!m_isSyncing && m_unmergedPeer != sender) {
        if (!m_mergeStarted) logTagged(kTag) << "ignored a completion from outside a run";
        co_return;
    }
    if (m_isSyncing && !m_peerProven) {
        logTagged(kTag) << "Run completed by a peer that opened nothing under the account's key -- the run ends.";
        endUnconfirmedRun();
        co_return;
    }
    // The responder reported first, so the initiator answers with its own completion. At the
    // responder, whose merge is already done, that answer is ignored by the test at the top.
    if (m_isInitiator) send(frameOf("sync-complete"));
    co_await mergeAndStartMediaSync();
}

// Stores what is left and closes the run. It starts no media transfer itself: it ends in
// awaitingMediaConfirmation, from where confirmMediaSync or skipMediaSync goes on. The peer's id
// and the session key are kept, since the media frames still need both.
QCoro::Task<void> ChatSyncService::mergeAndStartMediaSync() {
    if (m_mergeStarted) co_return;
    QPointer self(this);
    // Stays set after success, which stops a second completion from merging again and allows the
    // media sync. A failure clears it so the merge can be retried.
    m_mergeStarted = true;
    setState(SyncState::merging, 0.0);
    std::optional<QString> failure;
    try {
        co_await flushPendingMessages();
    } catch (const std::exception &error) {
        failure = describeFailure(error);
    }
    if (!self) co_return;
    if (failure) {
        // Remembered before setError, which clears the peer's id. Only a proven peer gets the
        // right to trigger the retry with another completion.
        if (m_peerProven) m_unmergedPeer = m_peerDeviceId;
        m_isSyncing = false;
        m_mergeStarted = false;
        setError(tr2(QStringLiteral("Sync failed: "), QStringLiteral("Sync selhal: ")) + *failure);
        co_return;
    }
    setState(SyncState::done, 1.0);
    m_watchdog.stop();
    m_isSyncing = false;
    m_unmergedPeer.reset();
    // What still waits for a proof that never came goes with the run.
    m_deferredDeletions.clear();
    m_passesAwaitingProof.clear();
    m_myCoin.reset();
    send(frameOf("sync-complete-ack"));
    QTimer::singleShot(m_timing.idleAfterMerge, this, [this] { afterMergeSettled(); });
    setState(SyncState::awaitingMediaConfirmation);
}

// These states are left standing when the timer fires, so the question about media does not vanish
// while the user is still deciding.
void ChatSyncService::afterMergeSettled() {
    if (m_state == SyncState::done || m_state == SyncState::syncingMedia ||
        m_state == SyncState::awaitingMediaConfirmation)
        return;
    m_state = SyncState::idle;
    m_progress = 0;
    if (!m_disposed) Q_EMIT changed();
}

void ChatSyncService::skipMediaSync() {
    // Only the open question can be declined; a pull already running is not stopped from here.
    if (m_state == SyncState::awaitingMediaConfirmation) setState(SyncState::done, 1.0);
}

// Media --------------------------------------------------------------------------

void ChatSyncService::confirmMediaSync() {
    // Media can be compared only after the messages are merged, because the missing files are
    // found from the stored rows. A second confirmation during a pull has no effect.
    if (!m_mergeStarted || m_mediaSyncRunning) return;
    start(syncMediaInBackground());
}

QCoro::Task<void> ChatSyncService::syncMediaInBackground() {
    if (m_mediaSyncRunning) co_return;
    QPointer self(this);
    m_mediaSyncRunning = true;
    // Each pull gets its own number. dropMediaTransfer raises it too, so an interrupted pull
    // recognises after its next wait that it is no longer wanted.
    const quint64 pull = ++m_mediaPull;
    std::exception_ptr failure;
    try {
        co_await pullMissingMedia(pull);
    } catch (...) {
        failure = std::current_exception();
    }
    // An interrupted pull must not clear the flag, which may by then belong to a newer one. The
    // flag is cleared before the failure is passed on, so another attempt stays possible.
    if (self && pull == m_mediaPull) m_mediaSyncRunning = false;
    if (failure) std::rethrow_exception(failure);
}

bool ChatSyncService::isPullRunning(quint64 pull) const {
    return m_mediaSyncRunning && pull == m_mediaPull && !m_disposed;
}

// Goes through the messages with missing media one at a time: first the server, then, if something
// is still missing and a session key exists, the peer. A message that stays incomplete counts as
// finished as well, so with 4 messages each step adds 0.25 and one lost file does not hold up the
// rest.
QCoro::Task<void> ChatSyncService::pullMissingMedia(quint64 pull) {
    QPointer self(this);
    const auto cache = m_services.mediaCache;
    const auto caching = m_services.mediaCaching;
    setState(SyncState::syncingMedia, 0.0,
             tr2(QStringLiteral("Starting the media sync (Windows)…"),
                 QStringLiteral("Zahajuji synchronizaci médií (Windows)…")));
    // Chunks are accepted only for slots asked for, so the requests of an earlier pull stop
    // counting here.
    m_askedSlots.clear();
    auto withMedia = co_await m_messages->getAllMessagesWithMedia();
    if (!self || !isPullRunning(pull)) co_return;
    QList<MessageEntry> rows;
    for (const auto &row : withMedia)
        if (!MediaSyncHandler::missingSlots(row, *cache).isEmpty()) rows.append(row);
    const bool canAsk = m_syncKey.has_value();
    const qsizetype n = rows.size();
    if (n == 0) {
        setState(SyncState::done, 1.0,
                 tr2(QStringLiteral("Media is up to date"), QStringLiteral("Média jsou aktuální")));
        co_return;
    }
    qsizetype finished = 0;
    for (const auto &row : rows) {
        auto complete = co_await MediaSyncHandler::tryDownloadFromServer(row, caching, cache);
        if (!self || !isPullRunning(pull)) co_return;
        if (!complete && canAsk) {
            setState(SyncState::syncingMedia, double(finished) / double(n),
                     tr2(QStringLiteral("Fetching media from Windows (Android)…"),
                         QStringLiteral("Přebírám média z Windows (Android)…")));
            // Worked out again after the download attempt, so the peer's chunks can fill only what
            // the server did not deliver.
            auto missing = MediaSyncHandler::missingSlots(row, *cache);
            co_await askForMedia(row.id, std::move(missing));
            if (!self || !isPullRunning(pull)) co_return;
        }
        ++finished;
        setState(SyncState::syncingMedia, double(finished) / double(n));
    }
    setState(SyncState::done, 1.0,
             tr2(QStringLiteral("Media sync finished"), QStringLiteral("Synchronizace médií dokončena")));
}

QCoro::Task<void> ChatSyncService::askForMedia(QString messageId, QList<MediaSlot> missing) {
    QPointer self(this);
    // Noted before the request is sent, because a chunk is checked against these slots. They stay
    // after a timeout, so a late chunk can still be put to use.
    m_askedSlots.insert(messageId, std::move(missing));
    m_mediaRequestId = messageId;
    // The coroutine holds its own reference to the event, so the event outlives a change of the
    // member during the wait.
    auto request = std::make_shared<AsyncEvent>();
    m_mediaRequest = request;
    auto ask = frameOf("sync-need-media");
    ask["messageId"] = messageId.toStdString();
    send(std::move(ask));
    const bool answered = co_await request->wait(m_timing.mediaRequestWait);
    if (!self) co_return;
    if (!answered) logTagged(kTag) << "media transfer for " + messageId + " timed out";
    // Clears only its own request; one that was made in the meantime stays untouched.
    if (m_mediaRequest == request) {
        m_mediaRequest.reset();
        m_mediaRequestId.reset();
    }
}

void ChatSyncService::completeCurrentMediaRequest(const QString &messageId) {
    // An answer for another message than the one being waited for must not let the pull move on.
    if (messageId.isEmpty() || m_mediaRequestId != messageId || !m_mediaRequest) return;
    if (!m_mediaRequest->isSet()) m_mediaRequest->set();
}

// The last chunk may still be on its way into the cache: the pull moves on
// once it is there, so that it never reports media it has not stored.
void ChatSyncService::onMediaDone(const QString &messageId) {
    // An id without a store under way reads as 0 and completes at once. Otherwise
    // receiveMediaChunk completes the request when the last store of this message returns.
    if (m_storing.value(messageId) > 0) {
        m_doneWhileStoring.insert(messageId);
        return;
    }
    completeCurrentMediaRequest(messageId);
}

// Forgets the transfer and raises the pull number, which stops a waiting pull. m_storing is left
// alone, because stores under way still count themselves out of it.
void ChatSyncService::dropMediaTransfer() {
    m_mediaChunks->clear();
    m_askedSlots.clear();
    m_doneWhileStoring.clear();
    m_mediaSyncRunning = false;
    ++m_mediaPull;
}

// Answers only out of this side's own cache, and only once the sync key
// seals what leaves.
QCoro::Task<void> ChatSyncService::sendMediaToPeer(QString messageId) {
    if (messageId.isEmpty() || !m_syncKey) co_return;
    QPointer self(this);
    // Copied, because the member may be reset while files are being sent; one answer is sealed
    // with one key throughout.
    const QByteArray key = *m_syncKey;
    const auto cache = m_services.mediaCache;
    auto row = co_await m_messages->getMessageById(messageId);
    if (!self) co_return;
    if (row) {
        if (m_state == SyncState::syncingMedia)
            setState(SyncState::syncingMedia, std::nullopt,
                     tr2(QStringLiteral("Packing and sending media from Windows…"),
                         QStringLiteral("Zabaluji a odesílám média z Windows…")));
        for (const auto &slot : MediaSyncHandler::slotsFor(*row)) {
            const auto path = cache->localPathFor(slot.cacheKey);
            if (!path) continue;
            try {
                co_await sendSlot(messageId, slot, *path, key);
            } catch (const std::exception &failure) {
                logTagged(kTag) << "could not send media " + slot.cacheKey + ": " + describeFailure(failure);
                // After a failure no done frame is sent, so the transfer is not reported as
                // complete.
                co_return;
            }
            if (!self) co_return;
        }
    }
    // Sent also when the message is unknown or nothing of it is cached, so the asking side need
    // not wait for its timeout.
    auto done = frameOf("sync-media-done");
    done["messageId"] = messageId.toStdString();
    send(std::move(done));
}

QCoro::Task<void> ChatSyncService::sendSlot(QString messageId, MediaSlot slot, QString path, QByteArray key) {
    QPointer self(this);
    auto sealed = co_await MediaSyncHandler::sealFile(path, key);
    if (!self) co_return;
    const QStringList chunks = MediaSyncHandler::chunksOf(sealed);
    // The sealed file is already split into chunks; dropping it here avoids holding a large file
    // twice during the paced sending.
    sealed.clear();
    for (qsizetype index = 0; index < chunks.size(); ++index) {
        auto frame = frameOf("sync-media");
        frame["messageId"] = messageId.toStdString();
        frame["cacheKey"] = slot.cacheKey.toStdString();
        frame["kind"] = slot.kind.toStdString();
        // Indexes start at 0: a file of 3 chunks goes out as 0, 1 and 2, each with total 3.
        frame["index"] = index;
        frame["total"] = chunks.size();
        frame["data"] = chunks[index].toStdString();
        frame["ext"] = slot.ext.toStdString();
        send(std::move(frame));
        co_await QCoro::sleepFor(m_timing.chunkPause);
        if (!self) co_return;
    }
}

// A chunk fills only a slot that was missing when this side asked for its
// message; whatever else a frame names (the key, the extension, the sizes)
// is checked against that slot and the bounds of the largest media.
QCoro::Task<void> ChatSyncService::receiveMediaChunk(Json frame) {
    const QString messageId = textOf(frame, "messageId");
    if (messageId.isEmpty()) co_return;
    const JsonReader reader(frame);
    MediaChunkAssembler::Chunk chunk;
    chunk.messageId = messageId;
    if (const auto key = frame.find("cacheKey"); key != frame.end() && key->is_string())
        chunk.cacheKey = QString::fromStdString(key->get<std::string>());
    chunk.kind = textOf(frame, "kind");
    chunk.index = reader.number("index").value_or(0);
    chunk.total = reader.number("total").value_or(1);
    chunk.data = textOf(frame, "data");
    // Yields something only when a slot's chunks are complete. A message nobody asked about has an
    // empty slot list, so its chunks match nothing.
    auto completed = m_mediaChunks->add(chunk, m_askedSlots.value(messageId));
    if (!completed || !m_syncKey) co_return;

    QPointer self(this);
    auto slot = completed->slot;
    auto chunks = std::move(completed->chunks);
    QByteArray key = *m_syncKey;
    // The slot is struck off before the file is stored, so a repeated transfer cannot write it a
    // second time while the first is still under way.
    auto remaining = m_askedSlots.value(messageId);
    remaining.removeAll(slot);
    if (remaining.isEmpty()) m_askedSlots.remove(messageId);
    else m_askedSlots.insert(messageId, remaining);
    const auto cache = m_services.mediaCache;
    QString folder = m_services.temporaryFolder;
    // A counter rather than a flag, because several slots of one message can be in the store at
    // the same time. The done frame takes effect when the last of them is finished.
    ++m_storing[messageId];
    co_await MediaSyncHandler::storeMedia(std::move(slot), std::move(chunks), std::move(key), cache, std::move(folder));
    if (!self) co_return;
    if (--m_storing[messageId] == 0) {
        m_storing.remove(messageId);
        if (m_doneWhileStoring.remove(messageId)) completeCurrentMediaRequest(messageId);
    }
    // The request also ends without a done frame once the cache has everything the message needs,
    // which saves waiting for it.
    if (m_mediaRequestId != messageId) co_return;
    auto row = co_await m_messages->getMessageById(messageId);
    if (!self || !row) co_return;
    if (MediaSyncHandler::missingSlots(*row, *cache).isEmpty()) completeCurrentMediaRequest(messageId);
}

// Avatar -------------------------------------------------------------------------

QCoro::Task<void> ChatSyncService::sendAvatar(std::optional<AvatarConfig> config) {
    QPointer self(this);
    const auto avatar = config ? config : m_services.avatarStore->config();
    if (!avatar) co_return;
    // A peer can connect before any run has derived the session key, or after a disconnect has
    // cleared it, so the key is made here when needed.
    if (!m_syncKey) co_await refreshSessionKey();
    if (!self) co_return;
    auto frame = frameOf("sync-avatar");
    frame["enc"] = seal(avatar->toJson()).toStdString();
    send(std::move(frame));
}

// Needs the session key to be present already: an avatar that cannot be opened is dropped and does
// not trigger deriving the key.
void ChatSyncService::onReceiveAvatar(const Json &frame) {
    const auto payload = open(frame);
    if (!payload || !payload->is_object()) return;
    detach(m_services.avatarStore->save(AvatarConfig::fromJson(*payload)), kTag);
}

// State ------------------------------------------------------------------------

void ChatSyncService::setState(SyncState state, std::optional<double> progress, std::optional<QString> detail) {
    m_state = state;
    if (progress) m_progress = *progress;
    if (detail) m_detail = std::move(detail);
    m_error.reset();
    if (!m_disposed) Q_EMIT changed();
}

// Shows the error and ends the run with its timers, peer and proof. The collected records,
// m_unmergedPeer and the session key stay, because the retry of a failed merge depends on the
// first two.
void ChatSyncService::setError(const QString &text) {
    m_state = SyncState::error;
    m_error = text;
    m_watchdog.stop();
    m_keyExchangeTimer.stop();
    m_manualTimer.stop();
    m_isSyncing = false;
    m_peerProven = false;
    m_deferredDeletions.clear();
    m_passesAwaitingProof.clear();
    m_myCoin.reset();
    m_peerDeviceId.reset();
    if (!m_disposed) Q_EMIT changed();
}

} // namespace velorin
