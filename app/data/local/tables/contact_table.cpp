#include "data/local/tables/contact_table.h"

#include "data/local/converters.h"
#include "data/local/entry_text.h"
#include "data/local/sql_row.h"

namespace velorin {

namespace {

QString describeTime(const std::optional<QDateTime> &time) {
    return time ? time->toString(Qt::ISODate) : QStringLiteral("null");
}

QString describeStatus(const std::optional<MessageStatus> &status) {
    return status ? status->toString() : QStringLiteral("null");
}

SqlValue bindTime(const std::optional<QDateTime> &time) {
    return time ? SqlValue(contactTimeToSql(*time)) : SqlValue();
}

std::optional<QDateTime> readTime(const SqlRow &row, const QString &column) {
    const auto seconds = row.optionalInteger(column);
    if (!seconds) return std::nullopt;
    return contactTimeFromSql(*seconds);
}

} // namespace

qint64 contactTimeToSql(const QDateTime &time) {
    return time.toMSecsSinceEpoch() / 1000;
}

QDateTime contactTimeFromSql(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds);
}

QString ContactEntry::toString() const {
    return EntryText(QStringLiteral("ContactEntry"))
        .add(QStringLiteral("phone"), phone)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("profilePhotoUrl"), profilePhotoUrl)
        .add(QStringLiteral("lastMessage"), lastMessage)
        .add(QStringLiteral("lastMessageTimestamp"), describeTime(lastMessageTimestamp))
        .add(QStringLiteral("unreadCount"), unreadCount)
        .add(QStringLiteral("category"), category)
        .add(QStringLiteral("isArchived"), isArchived)
        .add(QStringLiteral("mutedUntil"), describeTime(mutedUntil))
        .add(QStringLiteral("isBlocked"), isBlocked)
        .add(QStringLiteral("isManualName"), isManualName)
        .add(QStringLiteral("lastMessageStatus"), describeStatus(lastMessageStatus))
        .add(QStringLiteral("isLastMessageMine"), isLastMessageMine)
        .text();
}

ContactEntryCompanion ContactEntryCompanion::insert(QString phone, QString name) {
    ContactEntryCompanion record;
    record.phone = std::move(phone);
    record.name = std::move(name);
    return record;
}

SqlColumnValues ContactEntryCompanion::toColumns() const {
    SqlColumnValues values;
    auto put = [&](const char *column, SqlValue value) { values.push_back({QString::fromLatin1(column), std::move(value)}); };
    if (phone.present()) put("phone", phone.value());
    if (name.present()) put("name", name.value());
    if (profilePhotoUrl.present()) put("profile_photo_url", sqlText(profilePhotoUrl.value()));
    if (lastMessage.present()) put("last_message", lastMessage.value());
    if (lastMessageTimestamp.present()) put("last_message_timestamp", bindTime(lastMessageTimestamp.value()));
    if (unreadCount.present()) put("unread_count", unreadCount.value());
    if (category.present()) put("category", sqlText(category.value()));
    if (isArchived.present()) put("is_archived", sqlBool(isArchived.value()));
    if (mutedUntil.present()) put("muted_until", bindTime(mutedUntil.value()));
    if (isBlocked.present()) put("is_blocked", sqlBool(isBlocked.value()));
    if (isManualName.present()) put("is_manual_name", sqlBool(isManualName.value()));
    if (lastMessageStatus.present())
        put("last_message_status", sqlText(MessageStatusConverter::toSqlOrNull(lastMessageStatus.value())));
    if (isLastMessageMine.present()) put("is_last_message_mine", sqlBool(isLastMessageMine.value()));
    if (rowid.present()) put("rowid", rowid.value());
    return values;
}

QString ContactEntryCompanion::toString() const {
    auto time = [](const ColumnValue<std::optional<QDateTime>> &slot) {
        return slot.present() ? describeTime(slot.value()) : QStringLiteral("absent");
    };
    return EntryText(QStringLiteral("ContactEntryCompanion"))
        .add(QStringLiteral("phone"), phone)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("profilePhotoUrl"), profilePhotoUrl)
        .add(QStringLiteral("lastMessage"), lastMessage)
        .add(QStringLiteral("lastMessageTimestamp"), time(lastMessageTimestamp))
        .add(QStringLiteral("unreadCount"), unreadCount)
        .add(QStringLiteral("category"), category)
        .add(QStringLiteral("isArchived"), isArchived)
        .add(QStringLiteral("mutedUntil"), time(mutedUntil))
        .add(QStringLiteral("isBlocked"), isBlocked)
        .add(QStringLiteral("isManualName"), isManualName)
        .add(QStringLiteral("lastMessageStatus"),
             lastMessageStatus.present() ? describeStatus(lastMessageStatus.value()) : QStringLiteral("absent"))
        .add(QStringLiteral("isLastMessageMine"), isLastMessageMine)
        .add(QStringLiteral("rowid"), rowid)
        .text();
}

const TableSchema &ContactsTable::definition() {
    const auto text = QStringLiteral("TEXT");
    const auto integer = QStringLiteral("INTEGER");
    const auto notNull = QStringLiteral("NOT NULL");
    static const TableSchema schema{
        QString::fromLatin1(kName),
        {
            {QStringLiteral("phone"), QStringLiteral("phone"), text, notNull, true},
            {QStringLiteral("name"), QStringLiteral("name"), text, notNull, true},
            {QStringLiteral("profile_photo_url"), QStringLiteral("profilePhotoUrl"), text, {}, false},
            {QStringLiteral("last_message"), QStringLiteral("lastMessage"), text, QStringLiteral("NOT NULL DEFAULT ''"), false},
            {QStringLiteral("last_message_timestamp"), QStringLiteral("lastMessageTimestamp"), integer, {}, false},
            {QStringLiteral("unread_count"), QStringLiteral("unreadCount"), integer, QStringLiteral("NOT NULL DEFAULT 0"), false},
            {QStringLiteral("category"), QStringLiteral("category"), text, {}, false},
            ColumnDefinition::boolean(QStringLiteral("is_archived"), QStringLiteral("isArchived")),
            {QStringLiteral("muted_until"), QStringLiteral("mutedUntil"), integer, {}, false},
            ColumnDefinition::boolean(QStringLiteral("is_blocked"), QStringLiteral("isBlocked")),
            ColumnDefinition::boolean(QStringLiteral("is_manual_name"), QStringLiteral("isManualName")),
            {QStringLiteral("last_message_status"), QStringLiteral("lastMessageStatus"), text, {}, false},
            ColumnDefinition::boolean(QStringLiteral("is_last_message_mine"), QStringLiteral("isLastMessageMine")),
        },
        {QStringLiteral("phone")},
        QStringLiteral("PRIMARY KEY (\"phone\")"),
    };
    return schema;
}

ContactsTable::ContactsTable(const AppDatabase *database, QString alias)
    : TableDefinition(definition(), database, std::move(alias)) {}

ContactsTable ContactsTable::createAlias(QString alias) const {
    return ContactsTable(database(), std::move(alias));
}

ContactEntry ContactsTable::map(const SqlRow &row, const QString &tablePrefix) const {
    auto key = [&](const char *column) { return columnKey(tablePrefix, QString::fromLatin1(column)); };
    ContactEntry entry;
    entry.phone = row.text(key("phone"));
    entry.name = row.text(key("name"));
    entry.profilePhotoUrl = row.optionalText(key("profile_photo_url"));
    entry.lastMessage = row.text(key("last_message"));
    entry.lastMessageTimestamp = readTime(row, key("last_message_timestamp"));
    entry.unreadCount = row.integer(key("unread_count"));
    entry.category = row.optionalText(key("category"));
    entry.isArchived = row.boolean(key("is_archived"));
    entry.mutedUntil = readTime(row, key("muted_until"));
    entry.isBlocked = row.boolean(key("is_blocked"));
    entry.isManualName = row.boolean(key("is_manual_name"));
    entry.lastMessageStatus = MessageStatusConverter::fromSqlOrNull(row.optionalText(key("last_message_status")));
    entry.isLastMessageMine = row.boolean(key("is_last_message_mine"));
    return entry;
}

void ContactsTable::validateIntegrity(const ContactEntryCompanion &record, bool isInserting) const {
    schema().checkWrite(record.toColumns(), isInserting);
}

} // namespace velorin
