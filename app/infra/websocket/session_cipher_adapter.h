/*
 * Declares the bridge between the cipher interface of the incoming path and SessionCipher, which
 * is only named here so that includers do not need its header.
 */
#pragma once

#include "infra/websocket/incoming_session_cipher.h"

#include <memory>

namespace velorin {

class SessionCipher;

// The session cipher as the incoming path uses it.
class SessionCipherAdapter : public IncomingSessionCipher {
public:
    explicit SessionCipherAdapter(std::shared_ptr<SessionCipher> cipher);
    ~SessionCipherAdapter() override;

    std::optional<QString> myAddress() const override;
    QCoro::Task<OpenedContentKey> openContentKey(QMap<QString, QString> sealedKeys, QString messageId,
                                                 QString senderDigits, SessionUpdate basis) override;
    QCoro::Task<void> forgetSessionsWith(QString phone) override;

private:
    // Each override dereferences it without a check, so the constructor must be given a cipher.
    std::shared_ptr<SessionCipher> m_cipher;
};

} // namespace velorin
