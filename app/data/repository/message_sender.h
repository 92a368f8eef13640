#pragma once

#include "data/repository/message_attachments.h"
#include "data/services/session_cipher.h"
#include "l10n/app_strings.h"
#include "models/message_status.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class MessageTransport;

// Encrypts an outgoing message and hands it to the transport: the body and
// the structured payloads under the message's content key, that key sealed
// for the recipients' devices and the account's other devices. The key is
// stored with the message before the transport is called, so every later
// attempt reuses it. The status stays pending until the server acknowledges
// the message; it becomes failed only when the message cannot be encrypted
// for anyone it is meant for.
class MessageSender {
public:
    using StatusUpdate = std::function<QCoro::Task<void>(QString messageId, MessageStatus status)>;
    using SendFailed = std::function<void()>;
    using ContentKeyStore = std::function<QCoro::Task<void>(QString messageId, QString base64Key)>;
    using PhoneSource = std::function<QString()>;
    using GroupMembersSource = std::function<QStringList(const QString &groupId)>;

    struct Callbacks {
        StatusUpdate updateStatus;
        // Asks for a retry soon; may be empty.
        SendFailed sendFailed;
        GroupMembersSource groupMembers;
        PhoneSource myPhone;
        ContentKeyStore storeContentKey;
    };

    MessageSender(std::shared_ptr<MessageTransport> transport, std::shared_ptr<SessionCipher> cipher,
                  Callbacks callbacks, std::shared_ptr<const LocaleSource> locale = LocaleSource::system());

    // Completes when the attempt has ended. A message that cannot be
    // encrypted for its recipients is marked failed; any other failure
    // reaches the caller and leaves the message pending. An attempt for a
    // message whose earlier attempt still runs does nothing: that one sends it.
    QCoro::Task<void> sendOverTransport(QString messageId, QString roomId, QString text,
                                        MessageAttachments attachments);

private:
    // One outgoing message encrypted: the body ("" when empty), the content
    // key sealed per device, and the key itself.
    struct WirePayload {
        QString ciphertext;
        bool isEncrypted = false;
        SealedContentKey sealedKeys;
        QByteArray contentKey;
    };

    QCoro::Task<void> attempt(QString messageId, QString roomId, QString text, MessageAttachments attachments);
    QCoro::Task<WirePayload> encryptOutgoing(QString roomId, QString text, std::optional<QString> contentKey);
    QStringList recipientsOf(const QString &roomId, const QString &myId) const;
    // Raises when no copy reached a device the message is meant for.
    void checkRecipientsReached(const QString &roomId, const QStringList &recipients,
                                const SealedContentKey &sealed) const;
    static std::optional<QString> seal(const std::optional<nlohmann::ordered_json> &payload,
                                       const QByteArray &contentKey);
    static std::optional<PollData> sealPoll(const std::optional<PollData> &poll, const WirePayload &payload);

    std::shared_ptr<MessageTransport> m_transport;
    std::shared_ptr<SessionCipher> m_cipher;
    Callbacks m_callbacks;
    std::shared_ptr<const LocaleSource> m_locale;
    QSet<QString> m_inFlight;
};

} // namespace velorin
