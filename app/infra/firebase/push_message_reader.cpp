/*
 * Rebuilds a websocket frame from the text map of a push message, and after parsing settles what
 * the frame alone did not: hiding a body that stayed sealed and choosing a label for media.
 * frameOf runs before the parser; hideUnopenedBody and mediaLabelOf work on its result.
 */
#include "infra/firebase/push_message_reader.h"

#include "infra/websocket/websocket_message_parser.h"

#include <nlohmann/json.hpp>

#include <initializer_list>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kLatestRepresentableMs = 8'640'000'000'000'000;

// The keys whose text a frame carries as it is.
constexpr std::initializer_list<const char *> kTextKeys = {
    "roomId",       "text",          "replyToId",  "senderName", "isEncrypted", "contentKey",
    "imageUrl",     "videoUrl",      "audioUrl",   "gifUrl",     "fileUrl",     "fileName",
    "audioSamples", "pollData",      "poll_data",  "eventData",  "event_data",  "locationData",
    "location_data"};

// The whole text must be a number: an empty text, "12.5" or a value beyond 64 bits gives none,
// while "0" stays a real zero.
std::optional<qint64> integerOf(const QString &text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Absent, true and the text "true" say sealed, as on the websocket.
bool saysSealed(const platform::PushData &data) {
    const auto flag = data.find(QStringLiteral("isEncrypted"));
    return flag == data.end() || *flag == QLatin1String("true");
}

bool present(const std::optional<QString> &value) {
    return value && !value->isEmpty();
}

} // namespace

Json PushMessageReader::frameOf(const platform::PushData &data, const QString &sender, const QString &messageId) {
    Json frame = Json::object();
    frame["type"] = "message";
    frame["sender"] = sender.toStdString();
    frame["messageId"] = messageId.toStdString();
    for (const char *key : kTextKeys) {
        const QString value = data.value(QString::fromLatin1(key));
        // Values stay texts, "isEncrypted" and the poll included; nothing is decoded here.
        if (!value.isEmpty()) frame[key] = value.toStdString();
    }
    const auto timestamp = integerOf(data.value(QStringLiteral("timestamp")));
    // Both ends are included. The text "9000000000000000" parses as an integer but exceeds the
    // limit, so the frame gets no timestamp.
    if (timestamp && *timestamp <= kLatestRepresentableMs && *timestamp >= -kLatestRepresentableMs)
        frame["timestamp"] = *timestamp;
    if (const auto size = integerOf(data.value(QStringLiteral("fileSize")))) frame["fileSize"] = *size;
    return frame;
}

void PushMessageReader::hideUnopenedBody(ParsedIncomingMessage &parsed, const platform::PushData &data,
                                         const AppLocalizations &strings) {
    // A parsed group content key is the sign that the message opened, so its body stays.
    if (parsed.groupContentKey) return;
    const bool keyGiven = !data.value(QStringLiteral("contentKey")).isEmpty();
    // For room "group_7" a missing flag means sealed, while "false" means unsealed unless a
    // content key came along.
    const bool sealedGroup = parsed.roomId.startsWith(QStringLiteral("group_")) && saysSealed(data);
    if (!keyGiven && !sealedGroup) return;
    const QString received = data.value(QStringLiteral("text"));
    // Keeps the text as it was received, before the placeholder takes its place in the message;
    // without this the ciphertext would be gone.
    if (!received.isEmpty()) parsed.pendingDecryptCiphertext = received;
    parsed.text = WebSocketMessageParser::undecryptablePlaceholder(strings);
    if (parsed.pollData && parsed.pollData->isEncrypted) parsed.pollData.reset();
}

std::optional<QString> PushMessageReader::mediaLabelOf(const ParsedIncomingMessage &parsed) {
    if (present(parsed.imageUrl)) return QString::fromUtf8("📷 Fotka");
    if (present(parsed.videoUrl)) return QString::fromUtf8("🎥 Video");
    if (present(parsed.audioUrl)) return QString::fromUtf8("🎤 Audio");
    if (present(parsed.gifUrl)) return QString::fromUtf8("👾 GIF");
    if (present(parsed.fileUrl))
        return QString::fromUtf8("📄 ") + (present(parsed.fileName) ? *parsed.fileName : QStringLiteral("Soubor"));
    if (parsed.locationData) return QString::fromUtf8("[📍 Poloha]");
    return std::nullopt;
}

} // namespace velorin
