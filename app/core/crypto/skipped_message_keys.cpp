/*
 * Keeps two indexes in step: an ordered map from position to entry, which gives the age order, and
 * a hash from key to position, which gives the lookup. An entry added to or removed from one must
 * be added to or removed from the other.
 */
#include "core/crypto/skipped_message_keys.h"

namespace velorin {

void SkippedMessageKeys::put(const QString &key, QByteArray messageKey) {
    const auto known = m_positions.constFind(key);
    if (known != m_positions.constEnd()) {
        m_order[*known].second = std::move(messageKey);
        return;
    }
    // Positions only rise, so a key taken and put again counts as the newest.
    const qint64 position = m_nextPosition++;
    m_order.emplace(position, Entry{key, std::move(messageKey)});
    m_positions.insert(key, position);
}

std::optional<QByteArray> SkippedMessageKeys::take(const QString &key) {
    const auto known = m_positions.constFind(key);
    if (known == m_positions.constEnd()) return std::nullopt;
    const auto entry = m_order.find(*known);
    QByteArray messageKey = std::move(entry->second.second);
    m_order.erase(entry);
    m_positions.erase(known);
    return messageKey;
}

void SkippedMessageKeys::evictOldestBeyond(qsizetype limit) {
    while (size() > limit) {
        const auto oldest = m_order.begin();
        // Goes before the erase, which destroys the key read here.
        m_positions.remove(oldest->second.first);
        m_order.erase(oldest);
    }
}

QList<SkippedMessageKeys::Entry> SkippedMessageKeys::entries() const {
    QList<Entry> out;
    out.reserve(size());
    for (const auto &[position, entry] : m_order) out.append(entry);
    return out;
}

} // namespace velorin
