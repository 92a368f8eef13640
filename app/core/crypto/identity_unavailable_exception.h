#pragma once

#include "core/crypto/crypto_exception.h"

namespace velorin {

// The identity key pair cannot be had for a reason only the user can remove:
// the system keyring does not answer, or the keys are gone from it. Trying
// again changes nothing until the user acts, so the connection stops retrying.
class IdentityUnavailableException : public CryptoException {
public:
    using CryptoException::CryptoException;
};

} // namespace velorin
