/*
 * Looks up contacts' public keys by phone, first in a map in memory and then in the secure store,
 * and copies what the store yields into the map so that later lookups skip the store. Keys enter
 * through caching, which fills the map before it writes the store. A lookup tells a store that
 * could not be read from one that holds no key; the plain resolve call folds both into nothing.
 */
#include "infra/websocket/websocket_public_key_resolver.h"

#include "core/utils/timed_secure_store.h"

#include <QHash>

namespace velorin {

struct WebSocketPublicKeyResolver::State {
    TimedSecureStore secureStore;
    Timing timing;
    QHash<QString, QString> memory;
};

WebSocketPublicKeyResolver::WebSocketPublicKeyResolver(std::shared_ptr<platform::SecureStorage> secureStorage)
    : WebSocketPublicKeyResolver(std::move(secureStorage), Timing{}) {}

WebSocketPublicKeyResolver::WebSocketPublicKeyResolver(std::shared_ptr<platform::SecureStorage> secureStorage,
                                                       Timing timing)
    : m_state(std::make_shared<State>(State{TimedSecureStore(std::move(secureStorage)), timing, {}})) {}

WebSocketPublicKeyResolver::~WebSocketPublicKeyResolver() = default;

QString WebSocketPublicKeyResolver::storageKey(const QString &phone) {
    return QStringLiteral("pubkey_") + phone;
}

QCoro::Task<std::optional<QString>> WebSocketPublicKeyResolver::resolvePublicKey(QString phone) {
    auto lookup = co_await lookupPublicKey(std::move(phone));
    if (lookup.status != PublicKeyLookup::Status::Known) co_return std::nullopt;
    co_return lookup.key;
}

QCoro::Task<PublicKeyLookup> WebSocketPublicKeyResolver::lookupPublicKey(QString phone) {
    using Status = PublicKeyLookup::Status;
    // The coroutine's own reference keeps the map and the store alive if the resolver is destroyed
    // during the read.
    auto state = m_state;
    if (auto it = state->memory.constFind(phone); it != state->memory.constEnd())
        co_return PublicKeyLookup{Status::Known, it.value()};
    auto read = co_await state->secureStore.read(storageKey(phone), state->timing.secureRead);
    // Neither this result nor an unknown key is remembered, so the next lookup reads the store
    // again.
    if (!read || read->failed()) co_return PublicKeyLookup{Status::Unavailable, {}};
    if (!read->found() || read->value.isEmpty()) co_return PublicKeyLookup{Status::Unknown, {}};
    state->memory.insert(phone, read->value);
    co_return PublicKeyLookup{Status::Known, read->value};
}

QCoro::Task<void> WebSocketPublicKeyResolver::cacheKey(QString phone, QString key) {
    if (key.isEmpty()) co_return;
    auto state = m_state;
    state->memory.insert(phone, key);
    co_await state->secureStore.write(storageKey(phone), key, state->timing.secureWrite);
}

} // namespace velorin
