#pragma once

#include "core/crypto/session_address.h"
#include "core/crypto/session_update.h"

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

// What the incoming path needs of the session cipher.
class IncomingSessionCipher {
public:
    virtual ~IncomingSessionCipher() = default;

    // This device's address, or none before the device has a phone and a
    // device id.
    virtual std::optional<SessionAddress> myAddress() const = 0;

    // Opens the copy sealed for this device: the 32-byte content key, or none
    // when no copy is meant for it. A copy that does not open raises
    // `CryptoException`; any other failure means something else broke.
    // Nothing is saved: the session state the opening produced comes back on
    // top of `basis` (what earlier opens of the same messages left pending),
    // to be written together with the message.
    virtual QCoro::Task<OpenedContentKey> openContentKey(QMap<QString, QString> sealedKeys, QString messageId,
                                                         QString senderDigits, SessionUpdate basis) = 0;

    // Drops every session with that account's devices, so the next message
    // sent to it starts from a fresh prekey bundle.
    virtual QCoro::Task<void> forgetSessionsWith(QString phone) = 0;
};

} // namespace velorin
