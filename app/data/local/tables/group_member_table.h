#pragma once

#include "data/local/sql_table.h"

#include <QString>

namespace velorin {

class SqlRow;

// Created with every schema but unused: group members live in the preferences.
struct GroupMemberEntry {
    QString groupId;
    QString userPhone;

    bool operator==(const GroupMemberEntry &) const = default;
};

class GroupMembersTable {
public:
    static constexpr const char *kName = "group_members";
    static const TableSchema &definition();

    static GroupMemberEntry map(const SqlRow &row, const QString &tablePrefix = {});
};

} // namespace velorin
