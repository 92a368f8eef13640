#include "infra/websocket/websocket_incoming_handler.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/crypto/public_key_resolver.h"
#include "core/crypto/strict_codec.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/log.h"
#include "data/local/media_cache.h"
#include "infra/websocket/contact_repository.h"
#include "infra/websocket/failure_text.h"
#include "infra/websocket/frame_reader.h"
#include "infra/websocket/incoming_session_cipher.h"
#include "infra/websocket/message_repository.h"
#include "infra/websocket/websocket_message_parser.h"
#include "models/contact.h"
#include "models/format_exception.h"
#include "models/message.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kTag = "[Velorin WS]";
constexpr const char *kEditTag = "[Velorin edit]";
constexpr qint64 kBatchBytesPerEntry = 100;

QString senderOf(const FrameReader &reader) {
    auto sender = reader.text("sender");
    if (!sender) sender = reader.text("from");
    return sender.value_or(QString());
}

Message messageFrom(const ParsedIncomingMessage &parsed, const QString &roomId, MessageStatus status, bool isRead) {
    Message message;
    message.id = parsed.messageId;
    message.roomId = roomId;
    message.sender = parsed.sender;
    message.text = parsed.text;
    message.timestamp = parsed.timestamp;
    message.status = status;
    message.isRead = isRead;
    message.reactions = parsed.reactions;
    message.imageUrl = parsed.imageUrl;
    message.videoUrl = parsed.videoUrl;
    message.audioUrl = parsed.audioUrl;
    message.gifUrl = parsed.gifUrl;
    message.fileUrl = parsed.fileUrl;
    message.fileName = parsed.fileName;
    message.fileSizeBytes = parsed.fileSize;
    message.audioSamples = parsed.audioSamples;
    message.replyToId = parsed.replyToId;
    message.isPinned = parsed.isPinned;
    message.pollData = parsed.pollData;
    message.eventData = parsed.eventData;
    message.locationData = parsed.locationData;
    message.pendingDecryptCiphertext = parsed.pendingDecryptCiphertext;
    message.groupContentKey = parsed.groupContentKey;
    return message;
}

// Work started without waiting holds its service itself, so it may outlive
// the handler.
QCoro::Task<void> cacheMedia(std::shared_ptr<MessageRepository> messages, MessageMediaRefs media) {
    auto caching = messages->cacheMediaFromRemote(std::move(media));
    co_await std::move(caching);
}

QCoro::Task<void> cacheProfilePhoto(std::shared_ptr<MediaCache> cache, QString phone, QString photoUrl) {
    auto caching = cache->cacheProfilePhoto(std::move(phone), std::move(photoUrl));
    auto path = co_await std::move(caching);
    Q_UNUSED(path);
}

QCoro::Task<void> forgetSessions(std::shared_ptr<IncomingSessionCipher> cipher, QString phone) {
    auto forgetting = cipher->forgetSessionsWith(std::move(phone));
    co_await std::move(forgetting);
}

QCoro::Task<void> runLogout(LogoutCallback logout) {
    auto loggingOut = logout();
    co_await std::move(loggingOut);
}

// The photo URL without the version this handler appended ("?v=" or "&v="
// and the time at the end), so that an unchanged photo keeps its version.
QString unversionedPhotoUrl(const QString &url) {
    static const QRegularExpression version(QStringLiteral("[?&]v=\\d+$"));
    QString base = url;
    base.remove(version);
    return base;
}

// None when the edit did not open; a stored key that is not base64 fails the
// frame.
std::optional<QString> openEdit(const QString &sealedText, const std::optional<QString> &storedKey) {
    if (!storedKey || storedKey->isEmpty()) return std::nullopt;
    const auto key = decodeBase64Strict(*storedKey);
    if (!key) throw FormatException(QStringLiteral("The stored content key is not base64."));
    try {
        return CryptoUtils::decrypt(sealedText, *key);
    } catch (const CryptoException &error) {
        logTagged(kEditTag) << "content key did not open the edit:" << error.toString();
        return std::nullopt;
    }
}

} // namespace

struct WebSocketIncomingHandler::BatchDelete {
    QString messageId;
    QString roomId;
    qint64 seq = 0;
    QString sender;
};

struct WebSocketIncomingHandler::BatchOutcome {
    QList<Message> messages;
    QStringList messageIds;
    QList<std::pair<QString, qint64>> seqs;
    QList<BatchDelete> deletes;
};

WebSocketIncomingHandler::WebSocketIncomingHandler(std::shared_ptr<MessageRepository> messages,
                                                   std::shared_ptr<ContactRepository> contacts,
                                                   std::shared_ptr<MediaCache> mediaCache,
                                                   std::shared_ptr<EncryptionKeyManager> keyManager,
                                                   std::shared_ptr<IncomingSessionCipher> cipher,
                                                   std::shared_ptr<PublicKeyResolver> keyResolver, QString ownPhone,
                                                   LogoutCallback logout)
    : m_messages(std::move(messages)),
      m_contacts(std::move(contacts)),
      m_mediaCache(std::move(mediaCache)),
      m_keyManager(std::move(keyManager)),
      m_cipher(std::move(cipher)),
      m_keyResolver(std::move(keyResolver)),
      m_ownPhone(std::move(ownPhone)),
      m_logout(std::move(logout)) {}

WebSocketIncomingHandler::~WebSocketIncomingHandler() = default;

bool WebSocketIncomingHandler::mayChange(const QString &frameSender, const QString &messageSender,
                                         const QString &ownPhone) {
    const QString digits = digitsOnly(frameSender);
    if (digits.isEmpty()) return false;
    return digits == digitsOnly(messageSender) || digits == digitsOnly(ownPhone);
}

QCoro::Task<bool> WebSocketIncomingHandler::isBlocked(QString senderPhone) {
    const QString id = cleanPhoneOrRoomId(senderPhone);
    if (id.isEmpty()) co_return false;
    auto lookup = m_contacts->getContact(id);
    auto contact = co_await std::move(lookup);
    co_return contact && contact->isBlocked;
}

QCoro::Task<ParsedIncomingMessage> WebSocketIncomingHandler::parse(Json message) {
    auto parsing = WebSocketMessageParser::parseIncomingMessage(std::move(message), m_ownPhone, m_cipher);
    auto parsed = co_await std::move(parsing);
    co_return parsed;
}

QCoro::Task<void> WebSocketIncomingHandler::handleIncomingMessage(Json frame, IncomingFrameContext context) {
    const FrameReader reader(frame);
    const QString sender = senderOf(reader);
    const qint64 seq = reader.numberOrZero("seq");
    const QString frameRoom = reader.textOrEmpty("roomId");
    auto blocked = co_await isBlocked(sender);
    if (blocked) co_return;

    auto parsing = parse(frame);
    const auto parsed = co_await std::move(parsing);
    const QString serverRoom = frameRoom.isEmpty() ? parsed.roomId : frameRoom;
    context.trackDownload(parsed.text.size());
    const bool notify = context.shouldShowNotification(parsed.roomId);

    const QString ownDigits = digitsOnly(m_ownPhone);
    if (!ownDigits.isEmpty() && ownDigits == digitsOnly(parsed.sender)) {
        Message echo = messageFrom(parsed, parsed.peer, MessageStatus::sent, true);
        auto storing = m_messages->upsertFromRemote(std::move(echo));
        co_await std::move(storing);
        MessageMediaRefs media{parsed.messageId, parsed.peer,   parsed.fileName, parsed.fileUrl, parsed.imageUrl,
                               parsed.videoUrl,  parsed.audioUrl, parsed.gifUrl,  parsed.groupContentKey};
        detach(cacheMedia(m_messages, std::move(media)), kTag);
        context.recordSeq(serverRoom, seq);
        co_return;
    }

    Message incoming = messageFrom(parsed, parsed.roomId, MessageStatus::delivered, !notify);
    auto storing = m_messages->insertIncomingMessage(std::move(incoming));
    co_await std::move(storing);
    context.recordSeq(serverRoom, seq);
    if (notify) {
        auto notifying = context.notifyDesktop(parsed.roomId, parsed.sender, parsed.text);
        co_await std::move(notifying);
    }
    if (parsed.senderName && !parsed.senderName->isEmpty()) {
        auto remembering = rememberSenderName(parsed.sender, *parsed.senderName);
        co_await std::move(remembering);
    }
}

QCoro::Task<void> WebSocketIncomingHandler::rememberSenderName(QString sender, QString senderName) {
    auto lookup = m_contacts->getContact(sender);
    const auto contact = co_await std::move(lookup);
    if (contact && (contact->isManualName || contact->name == senderName)) co_return;
    auto storing = m_contacts->upsertProfileInfo(sender, senderName, std::nullopt);
    co_await std::move(storing);
}

QCoro::Task<void> WebSocketIncomingHandler::handleBatch(Json messages, BatchBookkeeping bookkeeping,
                                                        IncomingFrameContext context) {
    if (messages.is_null()) co_return;
    if (!messages.is_array()) throw FormatException(QStringLiteral("The batch's messages are not a list."));
    if (messages.empty()) co_return;

    BatchOutcome outcome;
    for (const auto &entry : messages) {
        try {
            auto handling = handleBatchEntry(entry, bookkeeping, outcome);
            co_await std::move(handling);
        } catch (const std::exception &error) {
            logTagged(kTag) << "Error parsing batch message:" << failureText(error);
        }
    }

    if (!outcome.messages.isEmpty()) {
        auto storing = m_messages->upsertManyFromRemote(outcome.messages);
        co_await std::move(storing);
        context.trackDownload(kBatchBytesPerEntry * static_cast<qint64>(messages.size()));
    }
    // After the history is stored, so that a deletion also reaches a message
    // that arrived earlier in the same batch.
    for (auto &change : outcome.deletes) {
        try {
            auto applying = applyBatchDelete(std::move(change), context);
            co_await std::move(applying);
        } catch (const std::exception &error) {
            logTagged(kTag) << "Error parsing batch message:" << failureText(error);
        }
    }
    for (const auto &id : std::as_const(outcome.messageIds)) context.rememberNotified(id);
    for (const auto &[room, seq] : std::as_const(outcome.seqs)) context.recordSeq(room, seq);
}

QCoro::Task<void> WebSocketIncomingHandler::handleBatchEntry(const Json &entry, const BatchBookkeeping &bookkeeping,
                                                             BatchOutcome &outcome) {
    const FrameReader reader(entry);
    if (reader.text("type").value_or(QStringLiteral("message")) == QLatin1String("delete-message")) {
        BatchDelete change;
        change.messageId = reader.textOrEmpty("messageId");
        change.roomId = reader.textOrEmpty("roomId");
        change.seq = reader.numberOrZero("seq");
        change.sender = senderOf(reader);
        outcome.deletes.append(std::move(change));
        co_return;
    }

    const QString sender = senderOf(reader);
    const qint64 seq = reader.numberOrZero("seq");
    const QString frameRoom = reader.textOrEmpty("roomId");
    // Known history is passed over before anything is opened.
    if (!frameRoom.isEmpty() && seq <= bookkeeping.lastSeq.value(frameRoom, 0)) co_return;
    auto blocked = co_await isBlocked(sender);
    if (blocked) co_return;

    auto parsing = parse(entry);
    const auto parsed = co_await std::move(parsing);
    const QString room = frameRoom.isEmpty() ? parsed.roomId : frameRoom;
    if (seq <= bookkeeping.lastSeq.value(room, 0)) co_return;
    if (bookkeeping.notifiedIds.contains(parsed.messageId)) co_return;

    outcome.messageIds.append(parsed.messageId);
    outcome.seqs.append({room, seq});
    const bool isRead = bookkeeping.currentChatRoom == parsed.roomId;
    outcome.messages.append(messageFrom(parsed, parsed.roomId, MessageStatus::delivered, isRead));
}

QCoro::Task<bool> WebSocketIncomingHandler::mayDelete(QString messageId, QString frameSender) {
    if (frameSender.isEmpty()) co_return true;
    auto lookup = m_messages->getMessageById(messageId);
    const auto stored = co_await std::move(lookup);
    const bool allowed = stored && mayChange(frameSender, stored->sender, m_ownPhone);
    if (stored && !allowed) logTagged(kTag) << "Deletion of" << messageId << "by someone other than its sender dropped";
    co_return allowed;
}

QCoro::Task<void> WebSocketIncomingHandler::applyBatchDelete(BatchDelete change, IncomingFrameContext context) {
    auto checking = mayDelete(change.messageId, change.sender);
    const bool allowed = co_await std::move(checking);
    if (allowed) {
        auto deleting = m_messages->deleteMessageLocal(change.messageId);
        co_await std::move(deleting);
    }
    if (!change.roomId.isEmpty() && change.seq > 0) context.recordSeq(change.roomId, change.seq);
}

QCoro::Task<void> WebSocketIncomingHandler::handleAck(Json frame, IncomingFrameContext context) {
    const FrameReader reader(frame);
    const QString id = reader.textOrEmpty("id");
    const qint64 seq = reader.numberOrZero("seq");
    const QString roomId = reader.textOrEmpty("roomId");
    if (!roomId.isEmpty()) context.recordSeq(roomId, seq);
    if (id.isEmpty()) co_return;
    auto updating = m_messages->updateMessageStatus(id, MessageStatus::sent);
    co_await std::move(updating);
}

QCoro::Task<void> WebSocketIncomingHandler::handleStatusReport(Json frame, MessageStatus status) {
    const FrameReader reader(frame);
    const QString messageId = reader.textOrEmpty("messageId");
    if (messageId.isEmpty()) co_return;
    auto updating = m_messages->updateMessageStatus(messageId, status);
    co_await std::move(updating);
}

QCoro::Task<void> WebSocketIncomingHandler::handleMessageEdit(Json frame, IncomingFrameContext context) {
    const FrameReader reader(frame);
    const QString messageId = reader.textOrEmpty("messageId");
    QString newText = reader.textOrEmpty("newText");
    const QString sender = senderOf(reader);
    const QString roomId = reader.textOrEmpty("roomId");
    const bool isEncrypted = reader.flagOrFalse("isEncrypted");
    const qint64 seq = reader.numberOrZero("seq");

    auto lookup = m_messages->getMessageById(messageId);
    const auto stored = co_await std::move(lookup);
    const char *dropped = nullptr;
    if (!stored) {
        dropped = "the message is not stored";
    } else if (!mayChange(sender, stored->sender, m_ownPhone)) {
        dropped = "it does not come from the message's sender";
    } else if (isEncrypted) {
        // A placeholder must never overwrite text the user could read.
        auto opened = openEdit(newText, stored->groupContentKey);
        if (opened)
            newText = *opened;
        else
            dropped = "it did not open";
    }
    if (!roomId.isEmpty() && seq > 0) context.recordSeq(roomId, seq);
    if (dropped) {
        logTagged(kEditTag) << "edit of" << messageId << "dropped:" << dropped;
        co_return;
    }
    auto editing = m_messages->handleIncomingEdit(messageId, newText);
    co_await std::move(editing);
}

QCoro::Task<void> WebSocketIncomingHandler::handleUserLeftGroup(Json frame) {
    const FrameReader reader(frame);
    const QString groupId = reader.textOrEmpty("groupId");
    const auto phone = reader.text("phone");
    if (groupId.isEmpty()) co_return;
    if (phone != cleanPhoneOrRoomId(m_ownPhone)) {
        logTagged(kTag) << "User" << phone.value_or(QStringLiteral("null")) << "left group" << groupId;
        co_return;
    }
    auto clearing = m_messages->deleteMessagesForContact(groupId);
    co_await std::move(clearing);
    auto deleting = m_contacts->deleteContact(groupId);
    co_await std::move(deleting);
}

QCoro::Task<void> WebSocketIncomingHandler::handleContactDeleted(Json frame) {
    const FrameReader reader(frame);
    const QString phone = reader.textOrEmpty("contactPhone");
    if (phone.isEmpty()) co_return;
    auto clearing = m_messages->deleteMessagesForContact(phone);
    co_await std::move(clearing);
    auto lookup = m_contacts->getContact(phone);
    const auto contact = co_await std::move(lookup);
    if (!contact || contact->isBlocked) co_return;
    auto deleting = m_contacts->deleteContact(phone);
    co_await std::move(deleting);
}

QCoro::Task<void> WebSocketIncomingHandler::handleIdentityChangedLogout() {
    auto wiping = m_messages->logout();
    co_await std::move(wiping);
    if (m_logout) detach(runLogout(m_logout), kTag);
}

QCoro::Task<void> WebSocketIncomingHandler::handleContactUpdate(Json frame) {
    const FrameReader top(frame);
    const auto *nested = top.value("profile");
    const FrameReader profile(nested && nested->is_object() ? *nested : frame);

    const QString phone = cleanPhoneOrRoomId(profile.textOrEmpty("phone"));
    if (phone.isEmpty() || phone == cleanPhoneOrRoomId(m_ownPhone)) co_return;
    const QString name = profile.textOrEmpty("name");
    auto photoUrl = profile.text("photoURL");
    if (!photoUrl) photoUrl = profile.text("photoUrl");
    const QString publicKey = profile.textOrEmpty("publicKey");

    if (!publicKey.isEmpty()) {
        auto resolving = m_keyResolver->resolvePublicKey(phone);
        const auto previous = co_await std::move(resolving);
        auto caching = m_keyResolver->cacheKey(phone, publicKey);
        co_await std::move(caching);
        if (previous && !previous->isEmpty() && *previous != publicKey) {
            m_keyManager->invalidateCacheFor(phone);
            detach(forgetSessions(m_cipher, phone), kTag);
        }
    }

    auto lookup = m_contacts->getContact(phone);
    const auto contact = co_await std::move(lookup);
    const std::optional<QString> storedUrl = contact ? contact->photoUrl : std::nullopt;
    std::optional<QString> urlToStore;
    if (photoUrl && !photoUrl->isEmpty()) {
        if (storedUrl && unversionedPhotoUrl(*storedUrl) == *photoUrl) {
            urlToStore = storedUrl;
        } else {
            const QChar separator = photoUrl->contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
            urlToStore = *photoUrl + separator + QStringLiteral("v=") + QString::number(Clock::nowMs());
        }
    }

    auto storing = m_contacts->upsertProfileInfo(phone, name, urlToStore);
    co_await std::move(storing);
    if (urlToStore) detach(cacheProfilePhoto(m_mediaCache, phone, *urlToStore), kTag);
    m_contacts->notifyContactChanged(phone);
}

} // namespace velorin
