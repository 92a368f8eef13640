#pragma once

#include "data/local/column_value.h"
#include "data/local/sql_table.h"
#include "models/message_status.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace velorin {

class SqlRow;

// One chat of the chat list: a person (phone digits) or a group ("group_…").
// Times are whole seconds, read back as local time.
struct ContactEntry {
    QString phone;
    QString name;
    std::optional<QString> profilePhotoUrl;
    QString lastMessage;
    std::optional<QDateTime> lastMessageTimestamp;
    qint64 unreadCount = 0;
    std::optional<QString> category;
    bool isArchived = false;
    std::optional<QDateTime> mutedUntil;
    bool isBlocked = false;
    bool isManualName = false;
    std::optional<MessageStatus> lastMessageStatus;
    bool isLastMessageMine = false;

    friend bool operator==(const ContactEntry &, const ContactEntry &) = default;
    QString toString() const;
};

struct ContactEntryCompanion {
    ColumnValue<QString> phone;
    ColumnValue<QString> name;
    ColumnValue<std::optional<QString>> profilePhotoUrl;
    ColumnValue<QString> lastMessage;
    ColumnValue<std::optional<QDateTime>> lastMessageTimestamp;
    ColumnValue<qint64> unreadCount;
    ColumnValue<std::optional<QString>> category;
    ColumnValue<bool> isArchived;
    ColumnValue<std::optional<QDateTime>> mutedUntil;
    ColumnValue<bool> isBlocked;
    ColumnValue<bool> isManualName;
    ColumnValue<std::optional<MessageStatus>> lastMessageStatus;
    ColumnValue<bool> isLastMessageMine;
    ColumnValue<qint64> rowid;

    // A new chat: phone and name present, everything else absent.
    static ContactEntryCompanion insert(QString phone, QString name);

    // The present slots, in column order, as they are bound.
    SqlColumnValues toColumns() const;
    QString toString() const;
};

class ContactsTable {
public:
    static constexpr const char *kName = "contacts";
    static const TableSchema &definition();

    // The index the chat list is read by, newest chat first: its first
    // screen reads only its own rows, however many chats there are. Made at
    // every opening when missing, as the message indexes are; the file keeps
    // its schema version.
    static const std::vector<IndexDefinition> &queryIndexes();
    // The chats on the chat list, neither archived nor blocked: a query that
    // states it in exactly this text reads the chat list's index.
    static QString chatListCondition();

    static ContactEntry map(const SqlRow &row, const QString &tablePrefix = {});
};

} // namespace velorin
