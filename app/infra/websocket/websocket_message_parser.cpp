/*
 * Turns one incoming JSON message into a ParsedIncomingMessage, and that into the Message model.
 * Plain fields are read first; then the session cipher opens a content key from the sealed keys,
 * and the body, poll, event, location and reactions are opened with it. Session state travels by
 * value: it comes in with the call, is replaced by what the cipher returns and leaves in the
 * result for the caller to carry on. A body that cannot be opened is replaced by a placeholder
 * with the received text kept beside it. An unreadable poll, event or location is left out, while
 * content or a time out of range throws and rejects the message.
 */
#include "infra/websocket/websocket_message_parser.h"

#include "core/crypto/content_crypto.h"
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/incoming_session_cipher.h"
#include "core/phone_utils.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "models/format_exception.h"
#include "models/json_reader.h"
#include "models/message.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>

namespace velorin {

namespace {

constexpr const char *kTag = "[WebSocketMessageParser]";
constexpr qint64 kLatestRepresentableMs = 8'640'000'000'000'000;
const QString kGroupPrefix = QStringLiteral("group_");

// Throws on text that is not JSON, so the callers here run it inside a try block.
nlohmann::ordered_json decodeJson(const QString &text) {
    return nlohmann::ordered_json::parse(text.toStdString());
}

// The first of two keys that is present (null counts as absent).
const nlohmann::ordered_json *firstPresent(const JsonReader &reader, std::string_view key, std::string_view fallback) {
    const auto *value = reader.value(key);
    if (value && !value->is_null()) return value;
    value = reader.value(fallback);
    return value && !value->is_null() ? value : nullptr;
}

// The second key is asked only when the first yields no text, as with "sender" before "from".
std::optional<QString> textOf(const JsonReader &reader, std::string_view key, std::string_view fallback) {
    auto value = reader.text(key);
    return value ? value : reader.text(fallback);
}

// Pieces that are not finite numbers are skipped rather than failing the list: "0.1, x, 0.5" gives
// 0.1 and 0.5. Text without one usable number gives an empty list, while absent or empty text
// gives none.
std::optional<QList<double>> audioSamplesFrom(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return std::nullopt;
    QList<double> samples;
    for (const auto &piece : text->split(QLatin1Char(','))) {
        bool ok = false;
        const double sample = piece.trimmed().toDouble(&ok);
        if (ok && std::isfinite(sample)) samples.append(sample);
    }
    return samples;
}

// Accepts the poll as an object or as text holding JSON. No key is applied here; the caller does
// that later with ContentCrypto::openPoll. A poll that cannot be read is logged and left out, and
// the message goes on without it.
std::optional<PollData> pollFrom(const nlohmann::ordered_json *raw) {
    if (!raw) return std::nullopt;
    try {
        if (raw->is_string()) {
            const auto decoded = decodeJson(QString::fromStdString(raw->get_ref<const std::string &>()));
            return PollData::fromJson(decoded);
        }
        return PollData::fromJson(*raw);
    } catch (const std::exception &error) {
        logTagged(kTag) << "Poll parsing failed:" << describeFailure(error);
        return std::nullopt;
    }
}

// Content past its bounds makes the whole message malformed: it is dropped
// rather than shown without that content.
template <typename Check>
void refuseOutOfBounds(const char *label, const Check &check) {
    try {
        check();
    } catch (const FormatException &error) {
        logTagged(kTag) << label << "out of bounds, the message is dropped:" << describeFailure(error);
        // Rethrown so that the exception leaves parseIncomingMessage; the catch is here only to
        // log which content was at fault.
        throw;
    }
}

template <typename Payload>
using PayloadReader = Payload (*)(const nlohmann::ordered_json &);

// An object is read as it is; a text is opened with the content key when one
// is offered (a text that does not open is read as plain JSON), else read as
// plain JSON.
template <typename Payload>
std::optional<Payload> openStructured(const nlohmann::ordered_json *raw, const std::optional<QByteArray> &contentKey,
                                      PayloadReader<Payload> read, const char *label) {
    if (!raw) return std::nullopt;
    try {
        if (raw->is_object()) return read(*raw);
        if (!raw->is_string()) return std::nullopt;
        const QString text = QString::fromStdString(raw->get_ref<const std::string &>());
        if (text.isEmpty()) return std::nullopt;
        if (contentKey) {
            std::optional<QString> opened;
            try {
                opened = CryptoUtils::decrypt(text, *contentKey);
            } catch (const CryptoException &) {
                // A parse failure here leaves the inner handler and is caught by the outer one, so
                // text that neither opens nor parses ends as an absent payload.
                return read(decodeJson(text));
            }
            // Text that did open gets no second try as plain JSON: if its content does not parse,
            // the payload is absent.
            return read(decodeJson(*opened));
        }
        return read(decodeJson(text));
    } catch (const std::exception &error) {
        logTagged(kTag) << label << "parsing failed:" << describeFailure(error);
        return std::nullopt;
    }
}

// Accepts an object or text holding one, and skips users whose reaction is null. A failure part
// way returns an empty map, not the entries read so far. The values may still be sealed; the
// caller passes them through ContentCrypto::openReactions.
ReactionsMap reactionsFrom(const nlohmann::ordered_json *raw) {
    ReactionsMap reactions;
    if (!raw) return reactions;
    try {
        // Declared outside the branch because `value` may point to it until the loop ends.
        nlohmann::ordered_json decoded;
        const nlohmann::ordered_json *value = raw;
        if (raw->is_string()) {
            const QString text = QString::fromStdString(raw->get_ref<const std::string &>());
            if (text.isEmpty()) return reactions;
            decoded = decodeJson(text);
            value = &decoded;
        }
        if (!value->is_object()) return reactions;
        for (const auto &[user, reaction] : value->items())
            if (!reaction.is_null()) reactions.set(QString::fromStdString(user), jsonText(reaction));
    } catch (const std::exception &error) {
        logTagged(kTag) << "reaction parsing failed:" << describeFailure(error);
        return {};
    }
    return reactions;
}

// Absent, true and the text "true" say yes; any other value says no.
bool saysEncrypted(const nlohmann::ordered_json *value) {
    if (!value || value->is_null()) return true;
    if (value->is_boolean()) return value->get<bool>();
    return value->is_string() && value->get_ref<const std::string &>() == "true";
}

// Yes is true, the number 1 or the text "1". Unlike saysEncrypted, an absent value says no, and so
// does the text "true".
bool saysPinned(const nlohmann::ordered_json *value) {
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() == 1.0;
    return value->is_string() && value->get_ref<const std::string &>() == "1";
}

// A message without a time gets the clock's current one. The limits themselves are accepted; one
// millisecond beyond either throws, which rejects the whole message.
QDateTime timestampFrom(const JsonReader &reader, const Clock &clock) {
    const qint64 ms = reader.number("timestamp").value_or(clock.nowMs());
    if (ms > kLatestRepresentableMs || ms < -kLatestRepresentableMs)
        throw FormatException(QStringLiteral("The message time is outside the representable range."));
    return QDateTime::fromMSecsSinceEpoch(ms);
}

// The id for a message that came without one. It ends in the microseconds of the moment of
// parsing, so the same frame parsed at two moments gets two ids and cannot be recognised as a
// duplicate by id. A sender "420" without a timestamp gives "fallback_420_null_" followed by those
// microseconds.
QString fallbackMessageId(const QString &sender, const JsonReader &reader) {
    const auto *timestamp = reader.value("timestamp");
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return QStringLiteral("fallback_%1_%2_%3")
        .arg(sender, timestamp ? jsonText(*timestamp) : QStringLiteral("null"), QString::number(micros));
}

} // namespace

QString WebSocketMessageParser::undecryptablePlaceholder(const AppLocalizations &strings) {
    return strings.tr2(QStringLiteral("[Cannot decrypt message]"), QStringLiteral("[Nelze dešifrovat zprávu]"));
}

// Used when no sealed key came, so there is nothing to open the text with: it returns the
// placeholder and hands the received text back as ciphertext to keep. Empty text stays empty with
// nothing pending, so a message with only media shows no placeholder.
DecryptResult WebSocketMessageParser::tryDecrypt(const QString &text, const AppLocalizations &strings) {
    if (text.isEmpty()) return DecryptResult{QString(), std::nullopt};
    return DecryptResult{undecryptablePlaceholder(strings), text};
}

// Collects the sealed keys by address, skipping entries that are empty or not text. The single key
// counts only when that leaves nothing and our own address is known; it is then filed under that
// address, so the cipher receives one shape in both cases. A map holding keys for other addresses
// only still rules the single key out.
QMap<QString, QString> WebSocketMessageParser::contentKeysFrom(const nlohmann::ordered_json *sealedKeys,
                                                               const std::optional<QString> &singleKey,
                                                               const std::optional<QString> &ownAddress) {
    QMap<QString, QString> keys;
    if (sealedKeys && sealedKeys->is_object()) {
        for (const auto &[address, sealed] : sealedKeys->items())
            if (sealed.is_string() && !sealed.get_ref<const std::string &>().empty())
                keys.insert(QString::fromStdString(address), QString::fromStdString(sealed.get<std::string>()));
    }
    if (keys.isEmpty() && singleKey && !singleKey->isEmpty() && ownAddress) keys.insert(*ownAddress, *singleKey);
    return keys;
}

// The cipher, clock and locale must not be null. Parameters are taken by value because the
// coroutine can suspend: the reader and the raw event and location pointers refer into `message`,
// which has to live until the end.
QCoro::Task<ParsedIncomingMessage> WebSocketMessageParser::parseIncomingMessage(
    nlohmann::ordered_json message, QString ownPhone, std::shared_ptr<IncomingSessionCipher> cipher,
    SessionUpdate sessions, std::shared_ptr<const Clock> clock, std::shared_ptr<const LocaleSource> locale) {
    const JsonReader reader(message);
    ParsedIncomingMessage parsed;
    parsed.sessions = std::move(sessions);

    parsed.sender = textOf(reader, "sender", "from").value_or(QString());
    const auto to = reader.text("to");
    const QString ownDigits = digitsOnly(ownPhone);
    // Compared by digits, so "+420 777" and "420777" are the same phone. The check for empty
    // digits keeps an unknown own phone from matching a sender that has no digits.
    const bool isOwn = !ownDigits.isEmpty() && digitsOnly(parsed.sender) == ownDigits;
    // The peer is the other side of the chat: for our own message the recipient, otherwise the
    // sender. Our own message without a recipient falls back to the sender.
    parsed.peer = isOwn && to && !to->isEmpty() ? cleanPhoneOrRoomId(*to) : parsed.sender;

    const auto room = reader.text("roomId");
    // A room id is taken as sent only for groups. For a direct chat it is derived from the peer,
    // so messages in both directions land in the same room.
    parsed.roomId = room && room->startsWith(kGroupPrefix) ? *room : cleanPhoneOrRoomId(parsed.peer);

    const auto replyToId = reader.text("replyToId");
    if (replyToId && !replyToId->isEmpty()) parsed.replyToId = replyToId;
    const QString receivedText = reader.textOrEmpty("text");
    parsed.imageUrl = reader.text("imageUrl");
    parsed.videoUrl = reader.text("videoUrl");
    parsed.audioUrl = reader.text("audioUrl");
    parsed.gifUrl = textOf(reader, "gifUrl", "gif");
    parsed.fileUrl = reader.text("fileUrl");
    parsed.fileName = reader.text("fileName");
    parsed.fileSize = reader.number("fileSize");
    parsed.audioSamples = audioSamplesFrom(reader.text("audioSamples"));
    auto poll = pollFrom(firstPresent(reader, "pollData", "poll_data"));
    // Checked as received, before any key is used; the opened poll is checked again below because
    // its contents may differ.
    if (poll) refuseOutOfBounds("Poll", [&] { poll->checkBounds(); });
    const auto *rawEvent = firstPresent(reader, "eventData", "event_data");
    const auto *rawLocation = firstPresent(reader, "locationData", "location_data");
    parsed.senderName = reader.text("senderName");

    if (const auto *id = firstPresent(reader, "messageId", "id"))
        parsed.messageId = jsonText(*id);
    else
        parsed.messageId = fallbackMessageId(parsed.sender, reader);

    const bool isGroup = parsed.roomId.startsWith(kGroupPrefix);
    const auto singleKey = reader.text("contentKey");
    parsed.timestamp = timestampFrom(reader, *clock);
    parsed.isPinned = saysPinned(reader.value("isPinned"));

    const auto me = cipher->myAddress();
    // Without an own address the single key cannot be filed, and the message is then handled as
    // one without keys.
    const std::optional<QString> ownAddress = me ? std::optional<QString>(me->toString()) : std::nullopt;
    const auto sealedKeys = contentKeysFrom(reader.value("contentKeys"), singleKey, ownAddress);
    std::optional<QByteArray> contentKey;
    parsed.text = receivedText;
    if (sealedKeys.isEmpty()) {
        // A direct message without keys is hidden unless it says it is not encrypted: {"text":
        // "hi"} with no isEncrypted gets the placeholder, with "hi" kept as pending. A group
        // message without keys is shown as it came.
        if (!isGroup && saysEncrypted(reader.value("isEncrypted"))) {
            auto result = tryDecrypt(receivedText, locale->strings());
            parsed.text = result.text;
            parsed.pendingDecryptCiphertext = result.ciphertext;
        }
    } else {
        bool keyFailed = false;
        try {
            auto opening =
                cipher->openContentKey(sealedKeys, parsed.messageId, digitsOnly(parsed.sender), parsed.sessions);
            auto opened = co_await std::move(opening);
            contentKey = std::move(opened.contentKey);
            // Must reach the caller through the result, since the cipher may have moved the
            // session on. When opening throws, this assignment is skipped.
            parsed.sessions = std::move(opened.sessions);
        } catch (const CryptoException &error) {
            logTagged(kTag) << "content key could not be opened:" << error.toString();
            keyFailed = true;
        }
        if (keyFailed) {
            parsed.text = undecryptablePlaceholder(locale->strings());
            // Set even when the body is empty, so the message still counts as pending and is not
            // marked as arrived unsealed.
            parsed.pendingDecryptCiphertext = receivedText;
        } else if (!contentKey) {
            // The cipher returned no key without failing. An empty body stays empty here, so media
            // without a caption gets no placeholder.
            if (!receivedText.isEmpty()) {
                parsed.pendingDecryptCiphertext = receivedText;
                parsed.text = undecryptablePlaceholder(locale->strings());
            }
            // A poll marked encrypted cannot be shown without a key, so it is left out.
            if (poll && poll->isEncrypted) poll.reset();
        } else {
            // Filled for direct messages too, whatever the field's name says; Base64 lets the key
            // bytes travel as text.
            parsed.groupContentKey = QString::fromLatin1(contentKey->toBase64());
            if (!receivedText.isEmpty()) {
                try {
                    parsed.text = CryptoUtils::decrypt(receivedText, *contentKey);
                } catch (const CryptoException &error) {
                    logTagged(kTag) << "body did not open with the content key:" << error.toString();
                    // The key stays in groupContentKey, so the message carries both the unopened
                    // body and the key that was tried.
                    parsed.pendingDecryptCiphertext = receivedText;
                    parsed.text = undecryptablePlaceholder(locale->strings());
                }
            }
        }
    }

    // These come after the key handling because their text form may be sealed with the same
    // content key.
    parsed.eventData = openStructured<EventData>(rawEvent, contentKey, &EventData::fromJson, "Event");
    parsed.locationData = openStructured<LocationData>(rawLocation, contentKey, &LocationData::fromJson, "Location");
    if (parsed.locationData) refuseOutOfBounds("Location", [&] { parsed.locationData->checkRange(); });
    if (poll) {
        parsed.pollData = ContentCrypto::openPoll(*poll, contentKey);
        refuseOutOfBounds("Poll", [&] { parsed.pollData->checkBounds(); });
    }
    parsed.reactions = ContentCrypto::openReactions(reactionsFrom(reader.value("reactions")), contentKey);
    // Shown as it came, with no key of ours behind it; a hidden body shows
    // nothing of what came.
    parsed.arrivedUnsealed = !contentKey && !parsed.pendingDecryptCiphertext;
    co_return parsed;
}

// The room comes from the argument, not from parsed.roomId, so the caller decides where the
// message is filed. The session state, the peer and the sender's name have no place in the result;
// a caller that needs them must take them from `parsed`.
Message messageOf(const ParsedIncomingMessage &parsed, const QString &roomId, MessageStatus status, bool isRead) {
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
    message.arrivedUnsealed = parsed.arrivedUnsealed;
    return message;
}

} // namespace velorin
