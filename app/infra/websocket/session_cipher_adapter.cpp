/*
 * Forwards the incoming path's cipher calls to one shared SessionCipher and turns its address
 * object into text on the way. Arguments taken by value are moved on, not copied again.
 */
#include "infra/websocket/session_cipher_adapter.h"

#include "data/services/session_cipher.h"

namespace velorin {

SessionCipherAdapter::SessionCipherAdapter(std::shared_ptr<SessionCipher> cipher) : m_cipher(std::move(cipher)) {}

SessionCipherAdapter::~SessionCipherAdapter() = default;

std::optional<QString> SessionCipherAdapter::myAddress() const {
    const auto address = m_cipher->myAddress();
    // No address stays none here, so a caller can tell it from an empty text.
    if (!address) return std::nullopt;
    return address->toString();
}

QCoro::Task<OpenedContentKey> SessionCipherAdapter::openContentKey(QMap<QString, QString> sealedKeys,
                                                                   QString messageId, QString senderDigits,
                                                                   SessionUpdate basis) {
    // Not a coroutine: the cipher's own task is handed back, so the adapter is not touched again
    // once this returns.
    return m_cipher->openContentKey(std::move(sealedKeys), std::move(messageId), std::move(senderDigits),
                                    std::move(basis));
}

QCoro::Task<void> SessionCipherAdapter::forgetSessionsWith(QString phone) {
    return m_cipher->forgetSessionsWith(std::move(phone));
}

} // namespace velorin
