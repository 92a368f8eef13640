/*
 * Keeps each pair in a list for the order and in a set for finding duplicates; both methods change
 * the two together.
 */
#include "models/pending_delivery.h"

namespace velorin {

void PendingDelivery::add(const QString &peerId, const QString &messageId) {
    Ack ack{peerId, messageId};
    if (m_kept.contains(ack)) return;
    m_kept.insert(ack);
    m_order.append(std::move(ack));
}

QList<PendingDelivery::Ack> PendingDelivery::consumeAll() {
    m_kept.clear();
    return std::exchange(m_order, {});
}

} // namespace velorin
