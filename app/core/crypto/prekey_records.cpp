/*
 * Converts the prekey records to JSON and back. Reading goes through a JsonReader labelled with
 * the record's name, and a required field that cannot be read stops the parse before a record is
 * returned. Writing a signed prekey takes only the public half of its key pair.
 */
#include "core/crypto/prekey_records.h"

#include "core/crypto/crypto_utils.h"
#include "models/json_reader.h"

#include <nlohmann/json.hpp>

namespace velorin {

PrekeyBundle PrekeyBundle::fromJson(const nlohmann::ordered_json &json) {
    const JsonReader fields(json, "prekey bundle");
    PrekeyBundle bundle;
    bundle.identityKey = fields.requiredText("identityKey");
    bundle.signedPrekeyId = fields.requiredNumber("signedPrekeyId");
    bundle.signedPrekey = fields.requiredText("signedPrekey");
    bundle.signedPrekeySignature = fields.requiredText("signedPrekeySignature");
    // The two halves are read independently, so a bundle may hold an id without a key or the
    // reverse; X3dh::initiate uses them only together.
    bundle.oneTimePrekeyId = fields.number("oneTimePrekeyId");
    bundle.oneTimePrekey = fields.text("oneTimePrekey");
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
    // Leaving the key out, not writing null, keeps none distinct from an id of 0.
    if (opk) json["opk"] = *opk;
    return json;
}

InitialMessageHeader InitialMessageHeader::fromJson(const nlohmann::ordered_json &json) {
    const JsonReader fields(json, "initial message header");
    return InitialMessageHeader{fields.requiredText("ik"), fields.requiredText("ek"), fields.requiredNumber("spk"),
                                fields.number("opk")};
}

} // namespace velorin
