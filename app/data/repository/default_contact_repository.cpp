/*
 * Serves stored contacts as domain values and passes changes on to the contact dao. Reads and live
 * queries go through contactFromEntry, while a full upsert goes the other way through toCompanion.
 * Most writes simply return the dao's task, so its order and its failures are those the caller
 * sees. Change announcements are separate from the store: a write here emits nothing by itself,
 * and contactChanged is sent only when notifyContactChanged is called before dispose.
 */
#include "data/repository/default_contact_repository.h"

#include "core/phone_utils.h"
#include "data/local/daos/contact_dao.h"
#include "data/local/live_query.h"
#include "data/repository/contact_mapper.h"
#include "data/repository/live_chat_list.h"
#include "models/contact.h"

#include <algorithm>

namespace velorin {

namespace {

// Handed to mapped as a plain function, so it may depend on nothing but its argument. The order of
// the rows is kept.
QList<Contact> toDomainList(const QList<ContactEntry> &entries) {
    QList<Contact> contacts;
    contacts.reserve(entries.size());
    for (const auto &entry : entries) contacts.append(contactFromEntry(entry));
    return contacts;
}

std::unique_ptr<LiveQuery<QList<Contact>>> toDomainQuery(const LiveQuery<QList<ContactEntry>> &rows) {
    return rows.mapped<QList<Contact>>(&toDomainList);
}

// The group flag is not stored: it follows from the id.
ContactEntryCompanion toCompanion(const Contact &contact) {
    // The remaining columns are assigned one by one, empty optionals included, so that an upsert
    // also clears old values. A new field of Contact needs a line here and one in
    // contactFromEntry, or it would be lost on the way.
    auto record = ContactEntryCompanion::insert(contact.phone, contact.name);
    record.profilePhotoUrl = contact.photoUrl;
    record.lastMessage = contact.lastMessage;
    record.lastMessageTimestamp = contact.lastMessageTime;
    record.unreadCount = contact.unreadCount;
    record.category = contact.category;
    record.isArchived = contact.isArchived;
    record.mutedUntil = contact.mutedUntil;
    record.isBlocked = contact.isBlocked;
    record.isManualName = contact.isManualName;
    record.lastMessageStatus = contact.lastMessageStatus;
    record.isLastMessageMine = contact.isLastMessageMine;
    return record;
}

} // namespace

// The dao is kept by reference and not owned, so it has to outlive the repository.
DefaultContactRepository::DefaultContactRepository(ContactDao &dao, QObject *parent) : QObject(parent), m_dao(dao) {}

QCoro::Task<std::optional<Contact>> DefaultContactRepository::getContact(QString id) {
    auto entry = co_await m_dao.getContactByPhone(std::move(id));
    // An id without a row is an ordinary answer, told apart from a failing query, which throws out
    // of the wait above.
    if (!entry) co_return std::nullopt;
    co_return contactFromEntry(*entry);
}

std::unique_ptr<LiveQuery<QList<Contact>>> DefaultContactRepository::watchAllContacts() {
    return toDomainQuery(*m_dao.getAllContacts());
}

std::unique_ptr<LiveChatList> DefaultContactRepository::followChatList(DatabaseJobRunner &database) {
    return std::make_unique<LiveChatList>(database, m_dao);
}

std::unique_ptr<LiveQuery<QList<Contact>>> DefaultContactRepository::watchArchivedContacts() {
    return toDomainQuery(*m_dao.getArchivedContacts());
}

std::unique_ptr<LiveQuery<QList<Contact>>> DefaultContactRepository::watchBlockedContacts() {
    return toDomainQuery(*m_dao.getBlockedContacts());
}

// Not a coroutine itself: the contact is converted before the call returns, and the caller gets
// the dao's own task to await.
QCoro::Task<void> DefaultContactRepository::upsertContact(Contact contact) {
    return m_dao.insertContact(toCompanion(contact));
}

QCoro::Task<void> DefaultContactRepository::upsertProfileInfo(QString phone, QString name,
                                                              std::optional<QString> photoUrl) {
    return m_dao.upsertProfileInfo(std::move(phone), std::move(name), std::move(photoUrl));
}

QCoro::Task<void> DefaultContactRepository::ensureContactExists(QString id) {
    return m_dao.ensureContactExists(std::move(id));
}

QCoro::Task<void> DefaultContactRepository::recordLastMessage(QString id, QString text, QDateTime time,
                                                              std::optional<MessageStatus> status, bool isMine) {
    // The dao takes isMine before status, the reverse of this method's own order.
    return m_dao.touchLastMessage(std::move(id), std::move(text), std::move(time), isMine, status);
}

// A count below zero would show as a badge of its own and never clear by
// reading; zero is what the chat list means by "nothing unread".
QCoro::Task<void> DefaultContactRepository::setUnreadCount(QString id, qint64 count) {
    // A count of -3 is stored as 0 and 5 stays 5. The type is spelled out because std::max cannot
    // deduce one type from a qint64 and an int.
    return m_dao.setUnreadCount(std::move(id), std::max<qint64>(count, 0));
}

QCoro::Task<void> DefaultContactRepository::resetAllUnreadCounts() { return m_dao.resetAllUnreadCounts(); }

QCoro::Task<void> DefaultContactRepository::clearAllLastMessages() { return m_dao.clearAllLastMessages(); }

QCoro::Task<void> DefaultContactRepository::setArchived(QString id, bool archived) {
    return m_dao.setArchived(std::move(id), archived);
}

QCoro::Task<void> DefaultContactRepository::setBlocked(QString id, bool blocked) {
    return m_dao.setBlocked(std::move(id), blocked);
}

QCoro::Task<void> DefaultContactRepository::setMutedUntil(QString id, std::optional<QDateTime> until) {
    return m_dao.setMutedUntil(std::move(id), std::move(until));
}

QCoro::Task<void> DefaultContactRepository::setCategory(QString id, std::optional<QString> category) {
    return m_dao.setCategory(std::move(id), std::move(category));
}

QCoro::Task<void> DefaultContactRepository::clearCategoryFromAll(QString category) {
    return m_dao.clearCategoryFromAll(std::move(category));
}

QCoro::Task<void> DefaultContactRepository::deleteContact(QString id) { return m_dao.deleteByPhone(std::move(id)); }

QCoro::Task<void> DefaultContactRepository::deleteAllContacts() { return m_dao.deleteAll(); }

// No contact has an empty id, so an id without digits names nobody.
void DefaultContactRepository::notifyContactChanged(const QString &id) {
    if (m_disposed) return;
    // Listeners can compare ids directly because only the cleaned form is sent: "+49 12" goes out
    // as "4912", and "group_7" stays as it is.
    const auto cleaned = cleanPhoneOrRoomId(id);
    if (cleaned.isEmpty()) return;
    Q_EMIT contactChanged(cleaned);
}

// Silences only contactChanged; reads and writes work as before, and nothing sets the flag back.
void DefaultContactRepository::dispose() { m_disposed = true; }

} // namespace velorin
