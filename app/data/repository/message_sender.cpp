/*
 * Turns one outgoing message into one sealed frame. `sendOverTransport` lets a single attempt run
 * per message id; `attempt` has `encryptOutgoing` choose the content key, seal it for the
 * recipients and encrypt the text, then stores the key, fills the frame and gives it to the
 * transport. A `CryptoException` while encrypting marks the message failed, whereas other
 * exceptions reach the caller.
 */
#include "data/repository/message_sender.h"

#include "core/crypto/content_crypto.h"
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/strict_codec.h"
#include "core/phone_utils.h"
#include "core/utils/app_exception.h"
#include "core/utils/log.h"
#include "infra/websocket/message_transport.h"
#include "infra/websocket/websocket_outgoing_api.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin send]";
const QString kGroupPrefix = QStringLiteral("group_");

// The phone of a device address ("<digits>.<device id>").
QString phoneOfAddress(const QString &address) {
    return address.section(QLatin1Char('.'), 0, 0);
}

} // namespace

MessageSender::MessageSender(std::shared_ptr<MessageTransport> transport, std::shared_ptr<SessionCipher> cipher,
                             Callbacks callbacks, std::shared_ptr<const LocaleSource> locale)
    : m_transport(std::move(transport)), m_cipher(std::move(cipher)), m_callbacks(std::move(callbacks)),
      m_locale(std::move(locale)) {}

QCoro::Task<void> MessageSender::sendOverTransport(QString messageId, QString roomId, QString text,
                                                   MessageAttachments attachments) {
    // A second frame of the same message would reach the peers twice; the
    // attempt already running ends in a frame or in a retry of its own.
    if (m_inFlight.contains(messageId)) co_return;
    // No suspension lies between the check and this insert, so a second call made while the first
    // is suspended finds the id.
    m_inFlight.insert(messageId);
    std::exception_ptr failure;
    try {
        co_await attempt(messageId, roomId, text, std::move(attachments));
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and on failure alike; an id left in the set would make later sends of the
    // message return at once without sending.
    m_inFlight.remove(messageId);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> MessageSender::attempt(QString messageId, QString roomId, QString text,
                                         MessageAttachments attachments) {
    // Filled inside the `try` but examined after it, because `co_await` isn't allowed in a catch
    // handler and the status update has to be awaited.
    std::optional<WirePayload> payload;
    try {
        auto encrypted = co_await encryptOutgoing(roomId, text, attachments.groupContentKey);
        payload = std::move(encrypted);
    } catch (const CryptoException &error) {
        logTagged(kTag) << "could not resolve recipient key, marking failed:" << error.toString();
    }
    if (!payload) {
        co_await m_callbacks.updateStatus(messageId, MessageStatus::failed);
        co_return;
    }

    const QString base64Key = QString::fromLatin1(payload->contentKey.toBase64());
    // Stored before the frame is handed over: if storing fails nothing is sent, and once the frame
    // is out the key for a repeat is already kept.
    co_await m_callbacks.storeContentKey(messageId, base64Key);

    OutgoingMessage message;
    message.messageId = messageId;
    message.text = payload->ciphertext;
    message.to = roomId;
    message.imageUrl = attachments.imageUrl;
    message.videoUrl = attachments.videoUrl;
    message.audioUrl = attachments.audioUrl;
    message.gifUrl = attachments.gifUrl;
    message.fileUrl = attachments.fileUrl;
    message.fileName = attachments.fileName;
    message.fileSize = attachments.fileSizeBytes;
    message.audioSamples = attachments.audioSamples;
    message.pollData = sealPoll(attachments.pollData, *payload);
    message.eventData = attachments.eventData;
    message.locationData = attachments.locationData;
    if (attachments.eventData) message.sealedEventData = seal(attachments.eventData->toJson(), payload->contentKey);
    if (attachments.locationData)
        message.sealedLocationData = seal(attachments.locationData->toJson(), payload->contentKey);
    message.isEncrypted = payload->isEncrypted;
    message.replyToId = attachments.replyToId;
    for (const auto &[address, envelope] : payload->sealedKeys.entries) message.contentKeys.insert(address, envelope);

    // A refused frame only triggers the callback, which may be unset; the message's status is not
    // touched here.
    if (!m_transport->sendMessage(message) && m_callbacks.sendFailed) m_callbacks.sendFailed();
}

QCoro::Task<MessageSender::WirePayload> MessageSender::encryptOutgoing(QString roomId, QString text,
                                                                      std::optional<QString> contentKey) {
    const auto strings = m_locale->strings();
    const bool isGroup = roomId.startsWith(kGroupPrefix);
    const auto unknownMembers = [&] {
        return CryptoException(strings.tr2(QStringLiteral("Unknown group membership, the message cannot be encrypted."),
                                           QStringLiteral("Neznámé složení skupiny, zprávu nelze zašifrovat.")));
    };
    // A group message has to arrive with its key already chosen; only a direct chat gets a fresh
    // one below.
    if (isGroup && !contentKey) throw unknownMembers();

    WirePayload payload;
    if (contentKey) {
        const auto decoded = decodeBase64Strict(*contentKey);
        // Not a crypto failure: the message stays pending and is not marked failed.
        if (!decoded) throw AppException(QStringLiteral("The stored content key of the message is not base64."));
        // Built from pointer and length, so a zero byte inside the key does not cut it short.
        payload.contentKey = QByteArray(decoded->constData(), decoded->size());
    } else {
        payload.contentKey = CryptoUtils::generateContentKey();
    }

    const QString myId = digitsOnly(m_callbacks.myPhone ? m_callbacks.myPhone() : QString());
    const QStringList recipients = recipientsOf(roomId, myId);
    // A direct chat may pass with no recipients: writing to one's own number leaves the list
    // empty, and the key is then sealed for the account's other devices alone.
    if (isGroup && recipients.isEmpty()) throw unknownMembers();

    auto sealed = co_await m_cipher->sealContentKey(payload.contentKey, recipients);
    payload.sealedKeys = std::move(sealed);
    if (payload.sealedKeys.isEmpty()) {
        if (isGroup)
            throw CryptoException(strings.tr2(QStringLiteral("Could not encrypt the message for your own device."),
                                              QStringLiteral("Zprávu se nepodařilo zašifrovat pro vlastní zařízení.")));
        throw CryptoException(strings.tr2(QStringLiteral("The public key for %1 is not known yet.").arg(roomId),
                                          QStringLiteral("Veřejný klíč pro %1 zatím není známý.").arg(roomId)));
    }
    // Must come before the payload is returned, so that a key nobody addressed can open is neither
    // stored nor sent.
    checkRecipientsReached(roomId, recipients, payload.sealedKeys);

    // Describes the text only. A photo without a caption has an empty ciphertext and `false` here,
    // yet its sealed keys still travel.
    payload.isEncrypted = !text.isEmpty();
    if (payload.isEncrypted) payload.ciphertext = CryptoUtils::encrypt(text, payload.contentKey);
    co_return payload;
}

// The phones to seal for, as digits, without repeats and without the user. Group members "+12", "1
// 2", "34" and "" with `myId` "34" give just "12": the second repeats the first, the blank is
// skipped and the user's own is removed.
QStringList MessageSender::recipientsOf(const QString &roomId, const QString &myId) const {
    QStringList recipients;
    if (roomId.startsWith(kGroupPrefix)) {
        const QStringList members = m_callbacks.groupMembers ? m_callbacks.groupMembers(roomId) : QStringList();
        for (const auto &member : members) {
            const QString digits = digitsOnly(member);
            if (!digits.isEmpty() && !recipients.contains(digits)) recipients.append(digits);
        }
    } else {
        recipients.append(digitsOnly(roomId));
    }
    recipients.removeAll(myId);
    // Needed for the direct branch, which appends without checking: a room id with no digits would
    // otherwise leave an empty recipient.
    recipients.removeAll(QString());
    return recipients;
}

// The cipher also seals for the account's other devices, so a non-empty map
// alone does not mean anyone the message is for can open it; sent that way
// it would stay pending for ever while looking like a normal send.
void MessageSender::checkRecipientsReached(const QString &roomId, const QStringList &recipients,
                                           const SealedContentKey &sealed) const {
    if (recipients.isEmpty()) return;
    QSet<QString> reached;
    // One device is enough for a phone to count as reached: an entry for "12.3" marks "12".
    for (const auto &entry : sealed.entries) reached.insert(phoneOfAddress(entry.first));
    QStringList missing;
    for (const auto &recipient : recipients)
        if (!reached.contains(recipient)) missing.append(recipient);
    if (missing.isEmpty()) return;
    const bool isGroup = roomId.startsWith(kGroupPrefix);
    if (isGroup)
        logTagged(kTag) << "no sealed copy for the members" << missing.join(QStringLiteral(", ")) << "of" << roomId;
    // A group goes ahead if anyone is reached: one missing of three is only logged, three of three
    // throws. A direct chat has a single recipient, so missing it throws.
    if (isGroup && missing.size() < recipients.size()) return;
    const auto strings = m_locale->strings();
    throw CryptoException(strings.tr2(QStringLiteral("The public key for %1 is not known yet.").arg(roomId),
                                      QStringLiteral("Veřejný klíč pro %1 zatím není známý.").arg(roomId)));
}

// An absent payload stays absent instead of becoming a sealed "null". The ordered JSON type keeps
// the fields in the order they were added when the text to encrypt is made.
std::optional<QString> MessageSender::seal(const std::optional<nlohmann::ordered_json> &payload,
                                           const QByteArray &contentKey) {
    if (!payload) return std::nullopt;
    return CryptoUtils::encrypt(QString::fromStdString(payload->dump()), contentKey);
}

// A poll remains a `PollData` after sealing, unlike the event and location, which each become one
// encrypted string.
std::optional<PollData> MessageSender::sealPoll(const std::optional<PollData> &poll, const WirePayload &payload) {
    if (!poll) return std::nullopt;
    return ContentCrypto::sealPoll(*poll, payload.contentKey);
}

} // namespace velorin
