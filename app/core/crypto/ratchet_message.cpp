/*
 * Maps a ratchet message and its header to and from JSON. The message nests the header under "h"
 * and hands that inner object to the header's own parse, so a header that fails to parse fails the
 * whole message.
 */
#include "core/crypto/ratchet_message.h"

#include "models/json_reader.h"

#include <nlohmann/json.hpp>

namespace velorin {

nlohmann::ordered_json RatchetHeader::toJson() const {
    nlohmann::ordered_json json;
    json["dh"] = dh.toStdString();
    json["pn"] = pn;
    json["n"] = n;
    return json;
}

RatchetHeader RatchetHeader::fromJson(const nlohmann::ordered_json &json) {
    const JsonReader fields(json, "ratchet header");
    return RatchetHeader{fields.requiredText("dh"), fields.numberOrZero("pn"), fields.numberOrZero("n")};
}

QString RatchetHeader::toString() const {
    // Each arg call fills the lowest marker left: n = 5 and pn = 2 give "RatchetHeader(n: 5, pn:
    // 2)".
    return QStringLiteral("RatchetHeader(n: %1, pn: %2)").arg(n).arg(pn);
}

nlohmann::ordered_json RatchetMessage::toJson() const {
    nlohmann::ordered_json json;
    json["h"] = h.toJson();
    json["c"] = c.toStdString();
    return json;
}

RatchetMessage RatchetMessage::fromJson(const nlohmann::ordered_json &json) {
    const JsonReader fields(json, "ratchet message");
    const auto header = fields.requiredObject("h");
    return RatchetMessage{RatchetHeader::fromJson(header.json()), fields.requiredText("c")};
}

} // namespace velorin
