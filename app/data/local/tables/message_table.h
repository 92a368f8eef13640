#pragma once

#include "data/local/sql_table.h"

namespace velorin {

class MessagesTable : public TableDefinition {
public:
    static constexpr const char *kName = "messages";
    static const TableSchema &definition();

    explicit MessagesTable(const AppDatabase *database, QString alias = {});
    MessagesTable createAlias(QString alias) const;
};

} // namespace velorin
