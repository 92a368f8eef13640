/*
 * One column list drives the table's schema, the reading of a row into a ContactEntry, the values
 * a ContactEntryCompanion binds and the text form of both. A column added to columns() therefore
 * reaches all of these together. The chat list's index is defined apart from that list and takes
 * its WHERE text from chatListCondition().
 */
#include "data/local/tables/contact_table.h"

#include "data/local/table_columns.h"

namespace velorin {

namespace {

using E = ContactEntry;
using C = ContactEntryCompanion;

// Built on the first call and kept until the process ends, so schema() can be handed out by
// reference. `unread_count` and `last_message` are NOT NULL but carry a default, which is why
// insert() may leave them absent.
const auto &columns() {
    static const TableColumns table{
        TableNames{ContactsTable::kName, "ContactEntry", {QStringLiteral("phone")}},
        column(&E::phone, &C::phone, "phone", "phone", "NOT NULL"),
        column(&E::name, &C::name, "name", "name", "NOT NULL"),
        column(&E::profilePhotoUrl, &C::profilePhotoUrl, "profile_photo_url", "profilePhotoUrl"),
        column(&E::lastMessage, &C::lastMessage, "last_message", "lastMessage", "NOT NULL DEFAULT ''"),
        column(&E::lastMessageTimestamp, &C::lastMessageTimestamp, "last_message_timestamp", "lastMessageTimestamp"),
        column(&E::unreadCount, &C::unreadCount, "unread_count", "unreadCount", "NOT NULL DEFAULT 0"),
        column(&E::category, &C::category, "category", "category"),
        column(&E::isArchived, &C::isArchived, "is_archived", "isArchived"),
        column(&E::mutedUntil, &C::mutedUntil, "muted_until", "mutedUntil"),
        column(&E::isBlocked, &C::isBlocked, "is_blocked", "isBlocked"),
        column(&E::isManualName, &C::isManualName, "is_manual_name", "isManualName"),
        column(&E::lastMessageStatus, &C::lastMessageStatus, "last_message_status", "lastMessageStatus"),
        column(&E::isLastMessageMine, &C::isLastMessageMine, "is_last_message_mine", "isLastMessageMine"),
    };
    return table;
}

} // namespace

QString ContactEntry::toString() const {
    return columns().text(*this);
}

ContactEntryCompanion ContactEntryCompanion::insert(QString phone, QString name) {
    ContactEntryCompanion record;
    record.phone = std::move(phone);
    record.name = std::move(name);
    return record;
}

SqlColumnValues ContactEntryCompanion::toColumns() const {
    return columns().values(*this);
}

QString ContactEntryCompanion::toString() const {
    return columns().text(*this);
}

const TableSchema &ContactsTable::definition() {
    return columns().schema();
}

// Only the timestamp is a key of the index; the column list also names the two flags, which the
// WHERE clause reads.
const std::vector<IndexDefinition> &ContactsTable::queryIndexes() {
    static const std::vector<IndexDefinition> indexes{
        {QStringLiteral("idx_contacts_chat_list"), QString::fromLatin1(kName),
         {QStringLiteral("last_message_timestamp"), QStringLiteral("is_archived"), QStringLiteral("is_blocked")},
         QStringLiteral("ON contacts (last_message_timestamp) WHERE ") + chatListCondition()},
    };
    return indexes;
}

// SQLite takes a partial index only for a query whose own WHERE implies this condition. NULL = 0
// is not true in SQL, so a row with NULL in either flag would stay off the list.
QString ContactsTable::chatListCondition() {
    return QStringLiteral("is_archived = 0 AND is_blocked = 0");
}

ContactEntry ContactsTable::map(const SqlRow &row, const QString &tablePrefix) {
    return columns().read(row, tablePrefix);
}

} // namespace velorin
