/*
 * Pairs a list in order of arrival with a hash from message id to list position, so dropping the
 * oldest and settling any id need no search; both must change together.
 */
#include "infra/websocket/owed_deliveries.h"

namespace velorin {

void OwedDeliveries::owe(const QString &messageId, const QString &sender) {
    if (messageId.size() > kMaxIdLength || sender.size() > kMaxSenderLength) return;
    if (const auto found = m_byId.constFind(messageId); found != m_byId.cend()) {
        // A repeated id keeps its place in the order and evicts nothing.
        found.value()->second = sender;
        return;
    }
    if (m_byId.size() >= kMaxOwed) {
        m_byId.remove(m_order.front().first);
        m_order.pop_front();
    }
    m_byId.insert(messageId, m_order.insert(m_order.end(), Entry{messageId, sender}));
}

std::optional<QString> OwedDeliveries::settle(const QString &messageId) {
    const auto found = m_byId.constFind(messageId);
    if (found == m_byId.cend()) return std::nullopt;
    const auto entry = found.value();
    // Copied before the erase below destroys the entry.
    QString sender = entry->second;
    m_byId.erase(found);
    m_order.erase(entry);
    return sender;
}

} // namespace velorin
