#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <utility>

namespace velorin {

// Delivery acknowledgements that could not be written because the socket was
// closed, kept in memory until the connection manager's next flush. The
// owner makes one and hands it to the manager and to everything that sends
// acknowledgements through it. Used on the UI thread only; nothing survives
// the process.
class PendingDelivery {
public:
    // (peer id, message id)
    using Ack = std::pair<QString, QString>;

    PendingDelivery() = default;
    PendingDelivery(const PendingDelivery &) = delete;
    PendingDelivery &operator=(const PendingDelivery &) = delete;

    // A pair already kept stays where it is.
    void add(const QString &peerId, const QString &messageId);
    // Every kept pair in the order first added; the set is empty afterwards.
    QList<Ack> consumeAll();
    bool isNotEmpty() const { return !m_order.isEmpty(); }

private:
    QList<Ack> m_order;
    QSet<Ack> m_kept;
};

} // namespace velorin
