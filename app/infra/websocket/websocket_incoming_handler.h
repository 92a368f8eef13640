#pragma once

#include "infra/websocket/shell_callbacks.h"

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
class SessionUpdate;
class EncryptionKeyManager;
class IncomingSessionCipher;
class MediaCache;
class MessageRepository;
class MessageStatus;
class NotificationGate;
struct Message;
class PublicKeyResolver;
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
// in between, the message is opened again from the state that won. The
// caller keeps the handler alive until the operation completes.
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
    };

    WebSocketIncomingHandler(Services services, QString ownPhone, std::weak_ptr<IncomingConnection> connection);
    ~WebSocketIncomingHandler();
    WebSocketIncomingHandler(const WebSocketIncomingHandler &) = delete;
    WebSocketIncomingHandler &operator=(const WebSocketIncomingHandler &) = delete;

    // One live chat message. A blocked sender leaves no trace; the user's own
    // message from another device is stored as sent and read in the chat with
    // its recipient; any other is stored (read when the chat is on screen),
    // notified when the gate allows it, and its sender's name remembered.
    QCoro::Task<void> handleIncomingMessage(nlohmann::ordered_json frame);

    // `messages`: the frame's "messages" list, or null. History is stored
    // with one call, measured against the connection's bookkeeping as it
    // stands; it sends no acknowledgement and shows nothing.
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

private:
    struct BatchDelete;
    struct BatchOutcome;
    struct StoredMessage;

    QCoro::Task<bool> isBlocked(QString senderPhone);
    QCoro::Task<ParsedIncomingMessage> parse(nlohmann::ordered_json message, SessionUpdate sessions);
    QCoro::Task<StoredMessage> openAndStore(nlohmann::ordered_json frame);
    QCoro::Task<BatchOutcome> openAndStoreBatch(nlohmann::ordered_json messages, BatchBookkeeping bookkeeping);
    QCoro::Task<void> handleBatchEntry(const nlohmann::ordered_json &entry, const BatchBookkeeping &bookkeeping,
                                       BatchOutcome &outcome);
    QCoro::Task<void> applyBatchDelete(BatchDelete change);
    QCoro::Task<std::optional<Message>> targetOf(QString change, QString messageId, QString frameRoom,
                                                 QString frameSender);
    QCoro::Task<void> rememberSenderName(QString sender, QString senderName);
    bool shouldNotify(const QString &roomId) const;
    void trackDownload(qint64 characters);
    void recordSeq(const QString &roomId, qint64 seq);

    std::shared_ptr<MessageRepository> m_messages;
    std::shared_ptr<ContactRepository> m_contacts;
    std::shared_ptr<MediaCache> m_mediaCache;
    std::shared_ptr<EncryptionKeyManager> m_keyManager;
    std::shared_ptr<IncomingSessionCipher> m_cipher;
    std::shared_ptr<PublicKeyResolver> m_keyResolver;
    std::shared_ptr<NotificationGate> m_gate;
    LogoutCallback m_logout;
    QString m_ownPhone;
    std::weak_ptr<IncomingConnection> m_connection;
};

} // namespace velorin
