#pragma once

#include "core/utils/clock.h"
#include "infra/websocket/shell_callbacks.h"
#include "l10n/app_strings.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class ContactRepository;
class EncryptionKeyManager;
class IncomingSessionCipher;
class MediaCache;
class MessageRepository;
class MessageStatus;
class NotificationGate;
class PublicKeyResolver;
class SessionUpdate;
class StorageHealth;
struct Message;
struct ParsedIncomingMessage;

// The bookkeeping as it stood when a batch arrived; a batch changes it only
// after all its entries were handled.
struct BatchBookkeeping {
    QSet<QString> notifiedIds;
    // Highest sequence number seen per room, as the rooms arrive from the server.
    QMap<QString, qint64> lastSeq;
};

// What the incoming handler reaches of the connection it was built for.
class IncomingConnection {
public:
    virtual ~IncomingConnection() = default;

    // The traffic meter's download counter, in characters.
    virtual void trackDownload(qint64 characters) = 0;
    // The sync bookkeeping's record of the highest sequence number per room.
    virtual void recordSeq(const QString &roomId, qint64 seq) = 0;
    // A message of the room with this number could not be stored for a
    // failure of the disk or the database: the room's mark stays below it.
    virtual void holdSeq(const QString &roomId, qint64 seq) = 0;
    // A message was stored: when numbers are held since a failure, the
    // server is asked once more for what came after the room marks. Answers
    // whether none is held any more.
    virtual bool storeSucceeded() = 0;
    // A message of another account could not be stored for such a failure:
    // its delivery acknowledgement is owed until a later delivery stores it.
    virtual void oweDelivery(const QString &messageId, const QString &sender) = 0;
    // The message is stored: an acknowledgement owed for it is sent now,
    // unless `acknowledged` says the store sent one itself. Nothing is owed
    // for it afterwards.
    virtual void deliveryStored(const QString &messageId, bool acknowledged) = 0;
    virtual void rememberNotified(const QString &messageId) = 0;
    virtual BatchBookkeeping batchBookkeeping() const = 0;
    // Shows the desktop notification of a new message (the chat's mute is
    // checked there).
    virtual QCoro::Task<void> notifyDesktop(QString roomId, QString senderPhone, QString text) = 0;
};

// Turns the chat frames of the connection into changes of the local store:
// live messages, history batches, acknowledgements, reports, edits, members
// leaving groups, deleted contacts, the forced logout and profile updates.
// Built for one connection: it carries the own phone of that connection and
// reaches the connection only while it exists (what a late frame would tell
// a connection that is gone is dropped).
// Each operation completes when its work is done; failures reach the caller,
// except within a batch, where a failing entry is logged and skipped. A
// message is opened and stored as one step: the session state opening
// produced is stored with it, and when another writer changed that session
// in between, the message is opened again from the state that won. Every
// operation owns what it uses and runs to its end, even when the handler is
// gone before it.
class WebSocketIncomingHandler {
public:
    struct Services {
        std::shared_ptr<MessageRepository> messages;
        std::shared_ptr<ContactRepository> contacts;
        std::shared_ptr<MediaCache> mediaCache;
        std::shared_ptr<EncryptionKeyManager> keyManager;
        std::shared_ptr<IncomingSessionCipher> cipher;
        std::shared_ptr<PublicKeyResolver> keyResolver;
        // Which chat is on screen; none lets every notification through.
        std::shared_ptr<NotificationGate> gate;
        LogoutCallback logout;
        // `clock` stamps messages without a time and versions profile photos;
        // `locale` words the placeholder of a message that does not open.
        std::shared_ptr<const Clock> clock = Clock::system();
        std::shared_ptr<const LocaleSource> locale = LocaleSource::system();
        // Told of every store that failed for the disk's sake, and when all
        // of them have been stored after all; may be null.
        std::shared_ptr<StorageHealth> storage;
    };

    WebSocketIncomingHandler(Services services, QString ownPhone, std::weak_ptr<IncomingConnection> connection);
    ~WebSocketIncomingHandler();
    WebSocketIncomingHandler(const WebSocketIncomingHandler &) = delete;
    WebSocketIncomingHandler &operator=(const WebSocketIncomingHandler &) = delete;

    // One live chat message. A blocked sender leaves no trace; the user's own
    // message from another device is stored as sent and read in the chat with
    // its recipient; any other is stored (read when the chat is on screen),
    // notified when the gate allows it, and its sender's name remembered.
    // Only a message that was taken moves its room's mark. One whose store
    // failed for the disk's sake is logged (never its content) and held, so
    // it is neither acknowledged nor passed over: it is asked for again, and
    // acknowledged once whichever delivery stores it.
    QCoro::Task<void> handleIncomingMessage(nlohmann::ordered_json frame);

    // `messages`: the frame's "messages" list, or null. History is stored
    // with one call, measured against the connection's bookkeeping as it
    // stands; it shows nothing and acknowledges only what a failed store
    // left owed. Only the stored entries move their rooms' marks; when the
    // store fails for the disk's sake every entry it held is held.
    QCoro::Task<void> handleBatch(nlohmann::ordered_json messages);

    // The server took an own message: it is sent.
    QCoro::Task<void> handleAck(nlohmann::ordered_json frame);
    QCoro::Task<void> handleStatusReport(nlohmann::ordered_json frame, MessageStatus status);

    // Applied only when it comes from the message's sender or the own
    // account; an encrypted edit that does not open is dropped and the
    // message keeps its text.
    QCoro::Task<void> handleMessageEdit(nlohmann::ordered_json frame);

    QCoro::Task<void> handleUserLeftGroup(nlohmann::ordered_json frame);
    // A blocked contact keeps its row, and with it the block.
    QCoro::Task<void> handleContactDeleted(nlohmann::ordered_json frame);
    // Wipes the account's data, then starts the shell's logout.
    QCoro::Task<void> handleIdentityChangedLogout();
    // "contact_update" and "profile": name, photo (versioned so that a new
    // photo under the same address is fetched again) and identity key; a
    // changed key drops the sessions with that account.
    QCoro::Task<void> handleContactUpdate(nlohmann::ordered_json frame);

    // "delete-message", "pin-message" and "poll-update" act only on a stored
    // message of the frame's room (see `targetOf`); any other is dropped with
    // one log line. A deletion records its sequence number whether or not it
    // acts; a poll update records it with the message's room when it acts.
    QCoro::Task<void> handleDelete(nlohmann::ordered_json frame);
    QCoro::Task<void> handlePin(nlohmann::ordered_json frame);
    QCoro::Task<void> handlePollUpdate(nlohmann::ordered_json frame);

    // Who may edit or delete a message: its sender or the own account, digits
    // compared. A frame that names no sender may not.
    static bool mayChange(const QString &frameSender, const QString &messageSender, const QString &ownPhone);

    // Why a remote change may not touch `stored`, or null when it may: the
    // message must be stored, the change's room (either form) must resolve
    // to the message's room, and a change that names a sender must come from
    // the message's sender or the own account.
    static const char *refusalOf(const std::optional<Message> &stored, const QString &changeRoom,
                                 const QString &changeSender, const QString &ownPhone);

    // An encrypted edit opened with the message's stored content key; none
    // when there is no key or it does not open (logged). A stored key that is
    // not base64 raises `FormatException`.
    static std::optional<QString> openEdit(const QString &sealedText, const std::optional<QString> &storedKey);

private:
    struct State;
    struct BatchDelete;
    struct BatchEntry;
    struct BatchOutcome;
    struct StoredMessage;
    using Json = nlohmann::ordered_json;
    using StatePtr = std::shared_ptr<const State>;

    static QCoro::Task<void> incomingMessage(StatePtr state, Json frame);
    static QCoro::Task<void> batch(StatePtr state, Json messages);
    static QCoro::Task<void> ack(StatePtr state, Json frame);
    static QCoro::Task<void> statusReport(StatePtr state, Json frame, MessageStatus status);
    static QCoro::Task<void> messageEdit(StatePtr state, Json frame);
    static QCoro::Task<void> deletion(StatePtr state, Json frame);
    static QCoro::Task<void> pin(StatePtr state, Json frame);
    static QCoro::Task<void> pollUpdate(StatePtr state, Json frame);
    static QCoro::Task<void> userLeftGroup(StatePtr state, Json frame);
    static QCoro::Task<void> contactDeleted(StatePtr state, Json frame);
    static QCoro::Task<void> identityChangedLogout(StatePtr state);
    static QCoro::Task<void> contactUpdate(StatePtr state, Json frame);

    static QCoro::Task<bool> isBlocked(StatePtr state, QString senderPhone);
    static QCoro::Task<ParsedIncomingMessage> parse(StatePtr state, Json message, SessionUpdate sessions);
    static QCoro::Task<StoredMessage> openAndStore(StatePtr state, Json frame);
    static QCoro::Task<BatchOutcome> openAndStoreBatch(StatePtr state, Json messages, BatchBookkeeping bookkeeping);
    // `blockedSenders` holds what the batch has looked up so far: a sender
    // is looked up once per batch, however many of its messages it holds.
    static QCoro::Task<BatchEntry> readBatchEntry(StatePtr state, Json entry, BatchBookkeeping bookkeeping,
                                                  SessionUpdate sessions,
                                                  std::shared_ptr<QHash<QString, bool>> blockedSenders);
    static QCoro::Task<void> applyBatchDelete(StatePtr state, BatchDelete change);
    static QCoro::Task<std::optional<Message>> targetOf(StatePtr state, QString change, QString messageId,
                                                        QString frameRoom, QString frameSender);
    static QCoro::Task<void> rememberSenderName(StatePtr state, QString sender, QString senderName);

    StatePtr m_state;
};

} // namespace velorin
