#pragma once

#include "core/utils/app_exception.h"

namespace velorin {

// The one failure of every encryption and decryption step. The primitives
// word their message in the UI language of the moment; the session protocol
// words its own in English.
class CryptoException : public AppException {
public:
    explicit CryptoException(QString message) : AppException(std::move(message)) {}

    // "CryptoException: " and the message, as log lines quote it.
    QString toString() const override;
};

} // namespace velorin
