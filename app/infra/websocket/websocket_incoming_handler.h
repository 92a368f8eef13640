#pragma once

#include "core/utils/clock.h"
#include "infra/websocket/shell_callbacks.h"
#include "l10n/app_strings.h"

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
class PublicKeyResolver;
struct ParsedIncomingMessage;

// What the connection lends the handler for one frame.
struct IncomingFrameContext {
    // The traffic meter's download counter, in characters.
    std::function<void(qint64 characters)> trackDownload;
    // The sync bookkeeping's record of the highest sequence number per room.
    std::function<void(const QString &roomId, qint64 seq)> recordSeq;
    std::function<void(const QString &messageId)> rememberNotified;
    // Shows the desktop notification of a new message (the chat's mute is
    // checked there).
    std::function<QCoro::Task<void>(QString roomId, QString senderPhone, QString text)> notifyDesktop;
    // The notification gate: false for the chat the user is looking at.
    std::function<bool(const QString &roomId)> shouldShowNotification;
};

// The bookkeeping as it stood when a batch arrived; a batch changes it only
// after all its entries were handled.
struct BatchBookkeeping {
    // The room of the chat open on screen.
    std::optional<QString> currentChatRoom;
    QSet<QString> notifiedIds;
    // Highest sequence number seen per room, as the rooms arrive from the server.
    QMap<QString, qint64> lastSeq;
};

// Turns the chat frames of the connection into changes of the local store:
// live messages, history batches, acknowledgements, reports, edits, members
// leaving groups, deleted contacts, the forced logout and profile updates.
// Built for one connection: it carries the own phone of that connection.
// Each operation completes when its work is done; failures reach the caller,
// except within a batch, where a failing entry is logged and skipped. The
// caller keeps the handler alive until the operation completes.
class WebSocketIncomingHandler {
public:
    WebSocketIncomingHandler(std::shared_ptr<MessageRepository> messages, std::shared_ptr<ContactRepository> contacts,
                             std::shared_ptr<MediaCache> mediaCache, std::shared_ptr<EncryptionKeyManager> keyManager,
                             std::shared_ptr<IncomingSessionCipher> cipher, std::shared_ptr<PublicKeyResolver> keyResolver,
                             QString ownPhone, LogoutCallback logout,
                             std::shared_ptr<const Clock> clock = Clock::system(),
                             std::shared_ptr<const LocaleSource> locale = LocaleSource::system());
    ~WebSocketIncomingHandler();
    WebSocketIncomingHandler(const WebSocketIncomingHandler &) = delete;
    WebSocketIncomingHandler &operator=(const WebSocketIncomingHandler &) = delete;

    // One live chat message. A blocked sender leaves no trace; the user's own
    // message from another device is stored as sent and read in the chat with
    // its recipient; any other is stored (read when the chat is on screen),
    // notified when the gate allows it, and its sender's name remembered.
    QCoro::Task<void> handleIncomingMessage(nlohmann::ordered_json frame, IncomingFrameContext context);

    // `messages`: the frame's "messages" list, or null. History is stored
    // with one call; it sends no acknowledgement and shows nothing.
    QCoro::Task<void> handleBatch(nlohmann::ordered_json messages, BatchBookkeeping bookkeeping,
                                  IncomingFrameContext context);

    // The server took an own message: it is sent.
    QCoro::Task<void> handleAck(nlohmann::ordered_json frame, IncomingFrameContext context);
    QCoro::Task<void> handleStatusReport(nlohmann::ordered_json frame, MessageStatus status);

    // Applied only when it comes from the message's sender or the own
    // account; an encrypted edit that does not open is dropped and the
    // message keeps its text.
    QCoro::Task<void> handleMessageEdit(nlohmann::ordered_json frame, IncomingFrameContext context);

    QCoro::Task<void> handleUserLeftGroup(nlohmann::ordered_json frame);
    // A blocked contact keeps its row, and with it the block.
    QCoro::Task<void> handleContactDeleted(nlohmann::ordered_json frame);
    // Wipes the account's data, then starts the shell's logout.
    QCoro::Task<void> handleIdentityChangedLogout();
    // "contact_update" and "profile": name, photo (versioned so that a new
    // photo under the same address is fetched again) and identity key; a
    // changed key drops the sessions with that account.
    QCoro::Task<void> handleContactUpdate(nlohmann::ordered_json frame);

    // Who may edit or delete a message: its sender or the own account, digits
    // compared. A frame that names no sender may not.
    static bool mayChange(const QString &frameSender, const QString &messageSender, const QString &ownPhone);

    // Whether a deletion may remove the message. The protocol's deletion names
    // no sender and is let through; one that names a sender must pass
    // `mayChange` against the stored message.
    QCoro::Task<bool> mayDelete(QString messageId, QString frameSender);

private:
    struct BatchDelete;
    struct BatchOutcome;

    QCoro::Task<bool> isBlocked(QString senderPhone);
    QCoro::Task<ParsedIncomingMessage> parse(nlohmann::ordered_json message);
    QCoro::Task<void> handleBatchEntry(const nlohmann::ordered_json &entry, const BatchBookkeeping &bookkeeping,
                                       BatchOutcome &outcome);
    QCoro::Task<void> applyBatchDelete(BatchDelete change, IncomingFrameContext context);
    QCoro::Task<void> rememberSenderName(QString sender, QString senderName);

    std::shared_ptr<MessageRepository> m_messages;
    std::shared_ptr<ContactRepository> m_contacts;
    std::shared_ptr<MediaCache> m_mediaCache;
    std::shared_ptr<EncryptionKeyManager> m_keyManager;
    std::shared_ptr<IncomingSessionCipher> m_cipher;
    std::shared_ptr<PublicKeyResolver> m_keyResolver;
    QString m_ownPhone;
    LogoutCallback m_logout;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<const LocaleSource> m_locale;
};

} // namespace velorin
