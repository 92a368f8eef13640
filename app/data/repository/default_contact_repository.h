#pragma once

#include "infra/websocket/contact_repository.h"
#include "models/message_status.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <memory>

namespace velorin {

class ContactDao;
class DatabaseJobRunner;
class LiveChatList;
template <typename T>
class LiveQuery;

// The stored chat partners and groups as `Contact` values, over the contact
// rows. Ids reach the store exactly as given; failures of the store reach
// the caller; single-column changes of an id without a row change nothing.
// Calls started one after another are applied in that order, because the
// store runs its statements in order on one connection.
class DefaultContactRepository : public QObject, public ContactRepository {
    Q_OBJECT
public:
    explicit DefaultContactRepository(ContactDao &dao, QObject *parent = nullptr);

    QCoro::Task<std::optional<Contact>> getContact(QString id) override;
    // Neither archived nor blocked, newest last message first.
    std::unique_ptr<LiveQuery<QList<Contact>>> watchAllContacts();
    // The same chats, kept current row by row; `database` is the one under the store.
    std::unique_ptr<LiveChatList> followChatList(DatabaseJobRunner &database);
    // Newest last message first.
    std::unique_ptr<LiveQuery<QList<Contact>>> watchArchivedContacts();
    // By name.
    std::unique_ptr<LiveQuery<QList<Contact>>> watchBlockedContacts();

    // Every column of the row is written, a missing photo or time included.
    QCoro::Task<void> upsertContact(Contact contact);
    QCoro::Task<void> upsertProfileInfo(QString phone, QString name, std::optional<QString> photoUrl) override;
    QCoro::Task<void> ensureContactExists(QString id);
    // The last-message status is kept when none is given; a chat without a
    // row gets none.
    QCoro::Task<void> recordLastMessage(QString id, QString text, QDateTime time,
                                        std::optional<MessageStatus> status = std::nullopt, bool isMine = false);
    // A count below zero is stored as zero.
    QCoro::Task<void> setUnreadCount(QString id, qint64 count);
    QCoro::Task<void> resetAllUnreadCounts();
    // Every chat's last-message text empty and its status none; the times
    // and so the order of the chat list stay.
    QCoro::Task<void> clearAllLastMessages();
    QCoro::Task<void> setArchived(QString id, bool archived);
    QCoro::Task<void> setBlocked(QString id, bool blocked);
    // None: not muted.
    QCoro::Task<void> setMutedUntil(QString id, std::optional<QDateTime> until);
    QCoro::Task<void> setCategory(QString id, std::optional<QString> category);
    QCoro::Task<void> clearCategoryFromAll(QString category);
    QCoro::Task<void> deleteContact(QString id) override;
    QCoro::Task<void> deleteAllContacts() override;

    void notifyContactChanged(const QString &id) override;
    // Ends the change announcements for good.
    void dispose();

Q_SIGNALS:
    // The id cleaned: a "group_" id as it is, any other reduced to digits.
    void contactChanged(const QString &id);

private:
    ContactDao &m_dao;
    bool m_disposed = false;
};

} // namespace velorin
