/*
 * Packs a session envelope into one base64 text and unpacks it again. Decoding works from the
 * outside in: base64, UTF-8, JSON object, version, sending device, then the nested ratchet message
 * and the optional initial header. Each stage relies on the one before it, and the first failure
 * ends the decode with an exception.
 */
#include "core/crypto/session_envelope.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/strict_codec.h"
#include "models/json_reader.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

constexpr qint64 kEnvelopeVersion = 1;

[[noreturn]] void notAnEnvelope(const QString &why) {
    throw CryptoException(QStringLiteral("Not a session envelope: ") + why);
}

nlohmann::ordered_json parseEnvelopeJson(const QString &text) {
    const auto bytes = decodeBase64Strict(text);
    if (!bytes) notAnEnvelope(QStringLiteral("the text is not base64"));
    // Only a check: the decoded text is dropped and the parser reads the raw bytes.
    if (!decodeUtf8Strict(*bytes)) notAnEnvelope(QStringLiteral("the bytes are not UTF-8"));
    // With exceptions turned off, bad JSON comes back as a discarded value, which has to be tested
    // before the result is used.
    auto parsed = nlohmann::ordered_json::parse(bytes->cbegin(), bytes->cend(), nullptr, false);
    if (parsed.is_discarded()) notAnEnvelope(QStringLiteral("the text is not JSON"));
    if (!parsed.is_object()) notAnEnvelope(QStringLiteral("the JSON is not an object"));
    return parsed;
}

} // namespace

nlohmann::ordered_json SessionEnvelope::toJson() const {
    nlohmann::ordered_json json;
    json["v"] = kEnvelopeVersion;
    json["s"] = s.toStdString();
    json["m"] = m.toJson();
    if (x) json["x"] = x->toJson();
    return json;
}

QString SessionEnvelope::encode() const {
    return QString::fromLatin1(QByteArray::fromStdString(toJson().dump()).toBase64());
}

SessionEnvelope SessionEnvelope::decode(const QString &text) {
    const auto json = parseEnvelopeJson(text);
    const JsonReader fields(json, "session envelope");
    const auto version = fields.number("v");
    // An absent version never equals 1, so an envelope without "v" is refused here and reported as
    // "null".
    if (version != kEnvelopeVersion)
        throw CryptoException(QStringLiteral("Unsupported session envelope version: ") +
                              (version ? QString::number(*version) : QStringLiteral("null")));
    const auto sender = fields.text("s");
    if (!sender || sender->isEmpty()) throw CryptoException(QStringLiteral("Session envelope names no sending device."));
    SessionEnvelope envelope{RatchetMessage::fromJson(fields.requiredObject("m").json()), *sender, std::nullopt};
    if (const auto header = fields.object("x")) envelope.x = InitialMessageHeader::fromJson(header->json());
    return envelope;
}

bool SessionEnvelope::looksLikeEnvelope(const QString &text) {
    // Runs the whole decode and drops the result, so true means that decode accepts this text, at
    // the cost of a full parse.
    try {
        decode(text);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace velorin
