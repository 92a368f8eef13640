#pragma once

#include "data/local/sql_table.h"

namespace velorin {

class ContactsTable : public TableDefinition {
public:
    static constexpr const char *kName = "contacts";
    static const TableSchema &definition();

    explicit ContactsTable(const AppDatabase *database, QString alias = {});
    ContactsTable createAlias(QString alias) const;
};

} // namespace velorin
