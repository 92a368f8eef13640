/*
 * Ties the two fields of a group membership to their columns, and builds both the schema and the
 * row reading from that one list.
 */
#include "data/local/tables/group_member_table.h"

#include "data/local/table_columns.h"

namespace velorin {

namespace {

using E = GroupMemberEntry;

// The key is the pair: one phone may stand in many groups, but once in each.
const auto &columns() {
    static const TableColumns table{
        TableNames{GroupMembersTable::kName, "GroupMemberEntry", {QStringLiteral("group_id"), QStringLiteral("user_phone")}},
        column(&E::groupId, "group_id", "groupId", "NOT NULL"),
        column(&E::userPhone, "user_phone", "userPhone", "NOT NULL"),
    };
    return table;
}

} // namespace

const TableSchema &GroupMembersTable::definition() {
    return columns().schema();
}

GroupMemberEntry GroupMembersTable::map(const SqlRow &row, const QString &tablePrefix) {
    return columns().read(row, tablePrefix);
}

} // namespace velorin
