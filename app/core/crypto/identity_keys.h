#pragma once

#include "core/crypto/ec_key_pair.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace velorin {

// The account's identity as the session protocol sees it.
class IdentityKeys {
public:
    virtual ~IdentityKeys() = default;

    // The identity pair the phone handed over through the device link.
    // Despite the name nothing is ever created: without a linked identity it
    // raises `CryptoException`.
    virtual QCoro::Task<EcKeyPair> getOrCreateMyKeyPair() = 0;
    virtual QCoro::Task<void> resetMyKeyPair() = 0;
    // A contact presented an identity key other than the one known for it:
    // whatever the user verified about the old key no longer holds.
    virtual QCoro::Task<void> identityKeyChanged(QString phone) = 0;
};

} // namespace velorin
