#pragma once

#include "core/crypto/session_update.h"
#include "core/utils/clock.h"
#include "l10n/app_strings.h"
#include "models/event_data.h"
#include "models/location_data.h"
#include "models/poll_data.h"
#include "models/reactions_map.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin {

class IncomingSessionCipher;
class MessageStatus;
struct Message;

// One incoming chat message with everything opened that could be opened.
struct ParsedIncomingMessage {
    QString messageId;
    // A group id, or the peer's phone digits.
    QString roomId;
    // As the frame gives it.
    QString sender;
    // The opened body, a plain body, or the undecryptable placeholder.
    QString text;
    QDateTime timestamp;
    // The other party: the recipient for an own message sent from another
    // device, else the sender as sent.
    QString peer;
    std::optional<QString> imageUrl;
    std::optional<QString> videoUrl;
    std::optional<QString> audioUrl;
    std::optional<QString> gifUrl;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;
    std::optional<QString> replyToId;
    std::optional<QList<double>> audioSamples;
    std::optional<PollData> pollData;
    std::optional<EventData> eventData;
    std::optional<LocationData> locationData;
    std::optional<QString> senderName;
    // The body that did not open, kept for a later attempt.
    std::optional<QString> pendingDecryptCiphertext;
    ReactionsMap reactions;
    bool isPinned = false;
    // Base64 of the opened content key: edits, reactions, votes and media of
    // this message are opened with it later.
    std::optional<QString> groupContentKey;
    // No sealed content key came with it and its text was taken as sent.
    bool arrivedUnsealed = false;
    // The session state opening the key produced, on top of the update the
    // parse was given; stored with the message, never before it.
    SessionUpdate sessions;
};

struct DecryptResult {
    QString text;
    std::optional<QString> ciphertext;
};

// Reads one incoming chat message, a "message" frame or an entry of a
// "batch", and opens its content with the content key sealed for this
// device. Content that does not open is replaced by a placeholder and its
// ciphertext kept; only a field of the wrong kind, a time outside the
// representable range, a poll or location past its bounds (logged) or a
// failure of the cipher other than a crypto one fails the whole parse
// (`FormatException`, or what the cipher raised).
class WebSocketMessageParser {
public:
    WebSocketMessageParser() = delete;

    // `ownPhone` as the connection holds it; a message without a time is
    // stamped with `clock`'s now, and the placeholder is worded in the
    // language of `locale`. Every field is read and checked before the
    // content key is opened, so a malformed message never uses up ratchet
    // state. `sessions`: what opening earlier messages of the same batch left
    // pending (empty for a single message).
    static QCoro::Task<ParsedIncomingMessage> parseIncomingMessage(
        nlohmann::ordered_json message, QString ownPhone, std::shared_ptr<IncomingSessionCipher> cipher,
        SessionUpdate sessions, std::shared_ptr<const Clock> clock = Clock::system(),
        std::shared_ptr<const LocaleSource> locale = LocaleSource::system());

    // Opens nothing: a non-empty text becomes the placeholder, kept as the
    // ciphertext; an empty one stays empty without a ciphertext.
    static DecryptResult tryDecrypt(const QString &text, const AppLocalizations &strings);

    // "[Cannot decrypt message]" in the language of `strings`.
    static QString undecryptablePlaceholder(const AppLocalizations &strings);

    // Address to sealed key from "contentKeys" (`sealedKeys`, any JSON value
    // or null); when that gives nothing, the single "contentKey" counts as
    // this device's copy.
    static QMap<QString, QString> contentKeysFrom(const nlohmann::ordered_json *sealedKeys,
                                                  const std::optional<QString> &singleKey,
                                                  const std::optional<QString> &ownAddress);
};

// The message to store of a parsed one, in the chat `roomId`.
Message messageOf(const ParsedIncomingMessage &parsed, const QString &roomId, MessageStatus status, bool isRead);

} // namespace velorin
