#pragma once

#include "core/crypto/public_key_resolver.h"

#include <chrono>
#include <memory>

namespace velorin {

namespace platform {
class SecureStorage;
}

// Contacts' identity public keys, kept in memory and in the secure store
// under "pubkey_" and the phone. No request goes to the server: a key is
// known only after `cacheKey` stored it. Store failures and time-outs read
// as an unknown key, or a key held in memory only.
class WebSocketPublicKeyResolver : public PublicKeyResolver {
public:
    struct Timing {
        std::chrono::milliseconds secureRead{2000};
        std::chrono::milliseconds secureWrite{1000};
    };

    explicit WebSocketPublicKeyResolver(std::shared_ptr<platform::SecureStorage> secureStorage);
    WebSocketPublicKeyResolver(std::shared_ptr<platform::SecureStorage> secureStorage, Timing timing);
    ~WebSocketPublicKeyResolver() override;

    QCoro::Task<std::optional<QString>> resolvePublicKey(QString phone) override;
    QCoro::Task<PublicKeyLookup> lookupPublicKey(QString phone) override;
    QCoro::Task<void> cacheKey(QString phone, QString key) override;

    static QString storageKey(const QString &phone);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace velorin
