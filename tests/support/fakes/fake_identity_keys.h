#pragma once

#include "core/crypto/identity_keys.h"

#include <QStringList>

#include <optional>

namespace velorin::test {

// An identity held in memory; without one, loading fails as an unlinked
// device's does. Records the phones whose keys were reported changed.
class FakeIdentityKeys : public IdentityKeys {
public:
    explicit FakeIdentityKeys(std::optional<EcKeyPair> pair = std::nullopt) : pair(std::move(pair)) {}

    QCoro::Task<EcKeyPair> getOrCreateMyKeyPair() override;
    QCoro::Task<void> resetMyKeyPair() override;
    QCoro::Task<void> identityKeyChanged(QString phone) override;

    std::optional<EcKeyPair> pair;
    QStringList changedKeys;
    int loads = 0;
};

} // namespace velorin::test
