#pragma once

#include <QHash>
#include <QString>

#include <list>
#include <optional>
#include <utility>

namespace velorin {

// Delivery acknowledgements owed for messages whose store failed, message id
// to sender, kept across connections until the message is stored. Each
// failed store of a new id adds one, and a peer may send message after
// message while the disk is full: past `kMaxOwed` the oldest is forgotten
// (its sender hears of no delivery, as for a message never received), and an
// id or a sender longer than any real one is never owed, so one owed
// delivery keeps a few hundred bytes at most.
class OwedDeliveries {
public:
    static constexpr qsizetype kMaxOwed = 2000;
    static constexpr qsizetype kMaxIdLength = 256;
    // A sender is a phone number, written with a few spaces or signs at most.
    static constexpr qsizetype kMaxSenderLength = 64;

    void owe(const QString &messageId, const QString &sender);
    // The sender still owed an acknowledgement for `messageId`, now settled;
    // none when nothing was owed.
    std::optional<QString> settle(const QString &messageId);
    qsizetype size() const { return m_byId.size(); }

private:
    using Entry = std::pair<QString, QString>;
    // Oldest first.
    std::list<Entry> m_order;
    QHash<QString, std::list<Entry>::iterator> m_byId;
};

} // namespace velorin
