/*
 * Collects session states and used prekeys in memory until they are written. Recording a state
 * first searches by address, so an address has at most one write.
 */
#include "core/crypto/session_update.h"

namespace velorin {

// The pointer leads into the vector; a later call that adds a write may invalidate it.
const SessionStateWrite *SessionUpdate::pendingFor(const QString &address) const {
    for (const auto &write : m_writes)
        if (write.address == address) return &write;
    return nullptr;
}

SessionStateWrite *SessionUpdate::find(const QString &address) {
    for (auto &write : m_writes)
        if (write.address == address) return &write;
    return nullptr;
}

void SessionUpdate::advance(const QString &address, qint64 basedOnVersion, QString state) {
    if (auto *pending = find(address)) {
        // The version stays: advancing from 7 and then from 8 leaves 7 with the second state.
        pending->state = std::move(state);
        return;
    }
    m_writes.push_back(SessionStateWrite{address, basedOnVersion, std::move(state)});
}

void SessionUpdate::replace(const QString &address, QString state) {
    if (auto *pending = find(address)) {
        // Without a version, an earlier advance becomes a replacement, and later advances keep it
        // one.
        pending->basedOnVersion.reset();
        pending->state = std::move(state);
        return;
    }
    m_writes.push_back(SessionStateWrite{address, std::nullopt, std::move(state)});
}

void SessionUpdate::consumeOneTimePrekey(qint64 keyId) {
    if (!consumes(keyId)) m_consumedOneTimePrekeys.append(keyId);
}

SessionChangedException::SessionChangedException(const QString &address)
    : CryptoException(QStringLiteral("Could not save the session for ") + address + QStringLiteral(".")) {}

} // namespace velorin
