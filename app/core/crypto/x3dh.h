#pragma once

#include "core/crypto/double_ratchet.h"
#include "core/crypto/prekey_records.h"

#include <optional>

namespace velorin {

// The initiator's side of a new session. The ephemeral private key is not
// kept anywhere.
struct InitiatedSession {
    DoubleRatchet ratchet;
    QString ephemeralPublicKey;
    qint64 signedPrekeyId = 0;
    std::optional<qint64> oneTimePrekeyId;

    // The header that lets the peer repeat the agreement.
    InitialMessageHeader headerFor(const QString &identityPublicKey) const;
};

// X3DH key agreement on P-256, starting a Double Ratchet from its secret.
class X3dh {
public:
    X3dh() = delete;

    // Raises `CryptoException` when the bundle is not signed by its identity
    // key. A one-time prekey counts only when both its id and key are given.
    static InitiatedSession initiate(const PrekeyBundle &bundle, const QString &identityPrivateKey);
    // `oneTimePrekey` is none when the header names no one-time prekey.
    static DoubleRatchet respond(const InitialMessageHeader &header, const QString &identityPrivateKey,
                                 const std::optional<EcKeyPair> &oneTimePrekey, const EcKeyPair &signedPrekey);
    // A fresh pair whose public key text is signed by the identity key.
    static SignedPrekey generateSignedPrekey(const QString &identityPrivateKey, qint64 keyId);
};

} // namespace velorin
