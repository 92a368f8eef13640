#include "core/crypto/prekey_records.h"

#include "core/crypto/crypto_utils.h"
#include "core/crypto/json_fields.h"

#include <nlohmann/json.hpp>

namespace velorin {

PrekeyBundle PrekeyBundle::fromJson(const nlohmann::ordered_json &json) {
    const JsonFields fields(json, "prekey bundle");
    PrekeyBundle bundle;
    bundle.identityKey = fields.text("identityKey");
    bundle.signedPrekeyId = fields.number("signedPrekeyId");
    bundle.signedPrekey = fields.text("signedPrekey");
    bundle.signedPrekeySignature = fields.text("signedPrekeySignature");
    bundle.oneTimePrekeyId = fields.optionalNumber("oneTimePrekeyId");
    bundle.oneTimePrekey = fields.optionalText("oneTimePrekey");
    return bundle;
}

bool PrekeyBundle::hasValidSignature() const {
    return CryptoUtils::verifySignature(signedPrekey, identityKey, signedPrekeySignature);
}

nlohmann::ordered_json SignedPrekey::toPublicJson() const {
    nlohmann::ordered_json json;
    json["keyId"] = keyId;
    json["publicKey"] = keyPair.publicKey.toStdString();
    json["signature"] = signature.toStdString();
    return json;
}

nlohmann::ordered_json InitialMessageHeader::toJson() const {
    nlohmann::ordered_json json;
    json["ik"] = ik.toStdString();
    json["ek"] = ek.toStdString();
    json["spk"] = spk;
    if (opk) json["opk"] = *opk;
    return json;
}

InitialMessageHeader InitialMessageHeader::fromJson(const nlohmann::ordered_json &json) {
    const JsonFields fields(json, "initial message header");
    return InitialMessageHeader{fields.text("ik"), fields.text("ek"), fields.number("spk"),
                                fields.optionalNumber("opk")};
}

} // namespace velorin
