#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace velorin {

// Message keys kept for messages that have not arrived yet, by "dh|n", in
// insertion order so that the oldest go first when there are too many.
class SkippedMessageKeys {
public:
    using Entry = std::pair<QString, QByteArray>;

    qsizetype size() const { return m_order.size(); }
    bool contains(const QString &key) const { return m_positions.contains(key); }

    // A known key keeps its place and takes the new value.
    void put(const QString &key, QByteArray messageKey);
    // Removes and returns the key's entry.
    std::optional<QByteArray> take(const QString &key);
    // Drops the oldest entries until at most `limit` remain.
    void evictOldestBeyond(qsizetype limit);
    // Oldest first.
    QList<Entry> entries() const;

private:
    qint64 m_nextPosition = 0;
    std::map<qint64, Entry> m_order;
    QHash<QString, qint64> m_positions;
};

} // namespace velorin
