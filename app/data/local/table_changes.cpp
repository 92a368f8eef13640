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

} // namespace velorin
