#pragma once

#include <QString>

namespace velorin {

// A P-256 key pair as texts: base64 of the 65-byte uncompressed point and
// base64 of the 32-byte big-endian scalar. Identity, ephemeral, prekey and
// ratchet keys are all held so.
struct EcKeyPair {
    QString publicKey;
    QString privateKey;

    friend bool operator==(const EcKeyPair &, const EcKeyPair &) = default;
};

} // namespace velorin
