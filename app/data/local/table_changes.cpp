#include "data/local/table_changes.h"

namespace velorin {

void TableChanges::markTable(const QString &table) {
    m_tables.insert(table, std::nullopt);
}

void TableChanges::markKey(const QString &table, const QString &key) {
    auto it = m_tables.find(table);
    if (it == m_tables.end()) it = m_tables.insert(table, QSet<QString>());
    if (it->has_value()) (*it)->insert(key);
}

bool TableChanges::touches(const QString &table, const QString &key) const {
    const auto it = m_tables.constFind(table);
    return it != m_tables.constEnd() && (!it->has_value() || (*it)->contains(key));
}

std::optional<QSet<QString>> TableChanges::keysOf(const QString &table) const {
    const auto it = m_tables.constFind(table);
    if (it == m_tables.constEnd()) return QSet<QString>();
    return *it;
}

} // namespace velorin
