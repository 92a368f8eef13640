#include "core/crypto/ratchet_message.h"

#include "core/crypto/json_fields.h"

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
    const JsonFields fields(json, "ratchet header");
    return RatchetHeader{fields.text("dh"), fields.optionalNumber("pn").value_or(0),
                         fields.optionalNumber("n").value_or(0)};
}

QString RatchetHeader::toString() const {
    return QStringLiteral("RatchetHeader(n: %1, pn: %2)").arg(n).arg(pn);
}

nlohmann::ordered_json RatchetMessage::toJson() const {
    nlohmann::ordered_json json;
    json["h"] = h.toJson();
    json["c"] = c.toStdString();
    return json;
}

RatchetMessage RatchetMessage::fromJson(const nlohmann::ordered_json &json) {
    const JsonFields fields(json, "ratchet message");
    const auto &header = fields.object("h");
    return RatchetMessage{RatchetHeader::fromJson(header), fields.text("c")};
}

} // namespace velorin
