/*
 * Serves a key pair from memory and counts the attempts to load it.
 */
#include "support/fakes/fake_identity_keys.h"

#include "core/crypto/crypto_exception.h"

namespace velorin::test {

QCoro::Task<EcKeyPair> FakeIdentityKeys::getOrCreateMyKeyPair() {
    ++loads;
    // No pair is created here, so after `resetMyKeyPair` loads throw until a test sets `pair`
    // again.
    if (!pair) throw CryptoException(QStringLiteral("Identity lost. Please restart the app or sign in again."));
    EcKeyPair copy = *pair;
    co_return copy;
}

QCoro::Task<void> FakeIdentityKeys::resetMyKeyPair() {
    pair.reset();
    co_return;
}

QCoro::Task<void> FakeIdentityKeys::identityKeyChanged(QString phone) {
    changedKeys.append(phone);
    co_return;
}

} // namespace velorin::test
