#pragma once

#include "core/crypto/ec_key_pair.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velorin {

// The published prekeys of one device of a peer account, as the server
// sends them.
struct PrekeyBundle {
    QString identityKey;
    qint64 signedPrekeyId = 0;
    QString signedPrekey;
    QString signedPrekeySignature;
    std::optional<qint64> oneTimePrekeyId;
    std::optional<QString> oneTimePrekey;

    // Raises `FormatException` for a missing or ill-typed required key; only
    // the one-time prekey fields may be absent or null.
    static PrekeyBundle fromJson(const nlohmann::ordered_json &json);

    // Whether the identity key signed the signed prekey's text (its base64
    // form, not the decoded point).
    bool hasValidSignature() const;
};

// One own signed prekey.
struct SignedPrekey {
    qint64 keyId = 0;
    EcKeyPair keyPair;
    QString signature;

    // {"keyId", "publicKey", "signature"}: what the server publishes.
    nlohmann::ordered_json toPublicJson() const;
};

// One own one-time prekey.
struct OneTimePrekey {
    qint64 keyId = 0;
    EcKeyPair keyPair;
};

// What a responder needs to repeat the initiator's key agreement; travels in
// every envelope of a session until the peer first answers.
struct InitialMessageHeader {
    QString ik;
    QString ek;
    qint64 spk = 0;
    std::optional<qint64> opk;

    // {"ik", "ek", "spk", "opk"}, "opk" only when present.
    nlohmann::ordered_json toJson() const;
    static InitialMessageHeader fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const InitialMessageHeader &, const InitialMessageHeader &) = default;
};

} // namespace velorin
