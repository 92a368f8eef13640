#pragma once

#include "data/local/tables/contact_table.h"
#include "models/chat_list_place.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class DatabaseJobRunner;
template <typename T>
class LiveQuery;

// A row of the main chat list with its place on it.
struct ChatListEntry {
    ContactEntry contact;
    ChatListPlace place;
};

// Every statement on the contacts table. The phone argument is the room id
// that keys the row, used exactly as given. Keeps no state; failures reach
// the caller. Updates of a missing row change nothing and create nothing.
// A write to one chat names its phone as the changed key, so a watcher of
// the list can reread that one row.
class ContactDao {
public:
    explicit ContactDao(DatabaseJobRunner &database) : m_database(database) {}

    QCoro::Task<std::optional<ContactEntry>> getContactByPhone(QString phone);
    // Neither archived nor blocked, newest chat first, chats without a time last.
    std::unique_ptr<LiveQuery<QList<ContactEntry>>> getAllContacts();
    std::unique_ptr<LiveQuery<QList<ContactEntry>>> getArchivedContacts();
    // By name, compared byte by byte.
    std::unique_ptr<LiveQuery<QList<ContactEntry>>> getBlockedContacts();
    QCoro::Task<QList<ContactEntry>> getAllContactsOnce();
    // The rows `getAllContacts` watches, in its order, each with its place;
    // only the first `limit` when given.
    QCoro::Task<QList<ChatListEntry>> getChatList(std::optional<int> limit = std::nullopt);
    // As `getChatList`, handing each entry to `onEntry` on the database
    // thread as it is read: a reader of tens of thousands of chats builds
    // what it keeps straight from the rows, and no list of entries (which
    // would stay resident in that thread's memory) is ever made.
    QCoro::Task<void> readChatList(std::optional<int> limit, std::function<void(ChatListEntry)> onEntry);
    // Of the given phones those on that list, in no particular order.
    QCoro::Task<QList<ChatListEntry>> getChatListRows(QStringList phones);

    // Inserts the record, or sets exactly its present columns on the stored row.
    QCoro::Task<void> insertContact(ContactEntryCompanion record);
    // Adds a row with an empty name when the chat has none.
    QCoro::Task<void> ensureContactExists(QString phone);
    // A new row gets the name and photo as given. A stored row gets the name
    // only when it is not empty and was not set by hand, the photo only when
    // one is given; with neither nothing is written.
    QCoro::Task<void> upsertProfileInfo(QString phone, QString name, std::optional<QString> photoUrl);
    // The status is kept when none is given.
    QCoro::Task<void> touchLastMessage(QString phone, QString text, QDateTime time, bool isMine,
                                       std::optional<MessageStatus> status);
    QCoro::Task<void> setUnreadCount(QString phone, qint64 count);
    QCoro::Task<void> resetAllUnreadCounts();
    // Every row's last-message text empty, its status none and not mine; the
    // time stays, so the chat list keeps its order.
    QCoro::Task<void> clearAllLastMessages();
    QCoro::Task<void> setArchived(QString phone, bool archived);
    QCoro::Task<void> setBlocked(QString phone, bool blocked);
    // None clears it.
    QCoro::Task<void> setMutedUntil(QString phone, std::optional<QDateTime> until);
    QCoro::Task<void> setCategory(QString phone, std::optional<QString> category);
    QCoro::Task<void> clearCategoryFromAll(QString category);
    QCoro::Task<void> deleteByPhone(QString phone);
    QCoro::Task<void> deleteAll();

private:
    std::unique_ptr<LiveQuery<QList<ContactEntry>>> watch(QString where, QString order);
    QCoro::Task<void> update(SqlColumnValues values, QString where, SqlValues bindings);
    // The row of one chat; names the chat as the changed key.
    QCoro::Task<void> updateChat(QString phone, SqlColumnValues values);

    DatabaseJobRunner &m_database;
};

} // namespace velorin
