#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace velorin {

// What the writes of one job changed, for the watched queries: whole tables,
// or in a table only the rows of some keys (the messages of some chats).
class TableChanges {
public:
    void markTable(const QString &table);
    void markKey(const QString &table, const QString &key);

    bool isEmpty() const { return m_tables.isEmpty(); }
    // Any row of the table.
    bool touches(const QString &table) const { return m_tables.contains(table); }
    // A row of the table with that key, or rows the change does not name.
    bool touches(const QString &table, const QString &key) const;
    // The keys changed in the table: an empty set when the table is
    // untouched, none when any of its rows may have changed.
    std::optional<QSet<QString>> keysOf(const QString &table) const;

private:
    // Per table the keys changed; none when any row may have changed.
    QHash<QString, std::optional<QSet<QString>>> m_tables;
};

} // namespace velorin
