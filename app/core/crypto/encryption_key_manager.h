#pragma once

#include "core/crypto/identity_keys.h"
#include "l10n/app_strings.h"

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

class Preferences;
class PublicKeyResolver;

namespace platform {
class SecureStorage;
}

namespace detail {
struct KeyManagerState;
}

// Keeps the identity pair that the phone handed over through the device link
// in the secure store, hands it out, forgets it at logout, keeps a verified
// flag per contact and computes safety numbers. Instances share nothing in
// memory: each caches the pair it loaded.
class EncryptionKeyManager : public IdentityKeys {
public:
    // How long each secure-store call is waited for; the call itself runs on.
    struct Timing {
        std::chrono::milliseconds secureRead{2000};
        std::chrono::milliseconds secureWrite{1000};
        std::chrono::milliseconds verifiedFlagRead{1000};
    };

    EncryptionKeyManager(std::shared_ptr<PublicKeyResolver> resolver,
                         std::shared_ptr<platform::SecureStorage> secureStorage,
                         std::shared_ptr<Preferences> preferences);
    // Its failures are worded in the language `locale` gives.
    EncryptionKeyManager(std::shared_ptr<PublicKeyResolver> resolver,
                         std::shared_ptr<platform::SecureStorage> secureStorage,
                         std::shared_ptr<Preferences> preferences, Timing timing,
                         std::shared_ptr<const LocaleSource> locale = LocaleSource::system());
    ~EncryptionKeyManager() override;

    QCoro::Task<EcKeyPair> getOrCreateMyKeyPair() override;
    QCoro::Task<QString> getMyPublicKey();
    QCoro::Task<QString> getMyPrivateKey();

    // Raises `CryptoException` unless both are valid P-256 keys, the private
    // key belongs to the public one and both were stored.
    QCoro::Task<void> importKeyPair(EcKeyPair pair);
    // Never fails; each entry is deleted on its own.
    QCoro::Task<void> resetMyKeyPair() override;

    // Records that the user compared `shownSafetyNumber` and found it
    // matching. The flag holds that number, so it vouches for those two keys
    // only: nothing is stored (false) when the contact's key is unknown or is
    // no longer the one the number was made from. False too when the store
    // did not take the flag in time.
    QCoro::Task<bool> markKeyVerified(QString phone, QString shownSafetyNumber);
    // True unless the store positively holds a verification of the keys of
    // this moment: a flag for an earlier key, an older flag that names no
    // number, or a key that cannot be looked up does not count.
    QCoro::Task<bool> hasUnverifiedKeyChange(QString phone);
    QCoro::Task<void> forgetContact(QString phone);
    // Called when a contact's key has changed: clears its verified flag
    // without waiting.
    void invalidateCacheFor(const QString &phone);
    QCoro::Task<void> identityKeyChanged(QString phone) override;

    // None when the contact's key is unknown.
    QCoro::Task<std::optional<QString>> safetyNumberFor(QString phone);

    static QString verifiedFlagKey(const QString &phone);

    const Timing &timing() const;

private:
    std::shared_ptr<detail::KeyManagerState> m_state;
};

} // namespace velorin
