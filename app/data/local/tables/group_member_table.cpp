#include "data/local/tables/group_member_table.h"

#include "data/local/sql_row.h"

namespace velorin {

const TableSchema &GroupMembersTable::definition() {
    static const TableSchema schema{
        QString::fromLatin1(kName),
        {
            {QStringLiteral("group_id"), QStringLiteral("groupId"), QStringLiteral("TEXT"), QStringLiteral("NOT NULL"), true},
            {QStringLiteral("user_phone"), QStringLiteral("userPhone"), QStringLiteral("TEXT"), QStringLiteral("NOT NULL"), true},
        },
        {QStringLiteral("group_id"), QStringLiteral("user_phone")},
        QStringLiteral("PRIMARY KEY (\"group_id\", \"user_phone\")"),
    };
    return schema;
}

GroupMembersTable::GroupMembersTable(const AppDatabase *database, QString alias)
    : TableDefinition(definition(), database, std::move(alias)) {}

GroupMembersTable GroupMembersTable::createAlias(QString alias) const {
    return GroupMembersTable(database(), std::move(alias));
}

GroupMemberEntry GroupMembersTable::map(const SqlRow &row, const QString &tablePrefix) const {
    return GroupMemberEntry{row.text(columnKey(tablePrefix, QStringLiteral("group_id"))),
                            row.text(columnKey(tablePrefix, QStringLiteral("user_phone")))};
}

} // namespace velorin
