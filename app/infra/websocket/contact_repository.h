#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

struct Contact;

// Through this the transport and the screens change and watch the stored
// contacts. Database failures reach the caller.
class ContactRepository {
public:
    virtual ~ContactRepository() = default;

    // The row of exactly this id (a phone or a group id, not reduced).
    virtual QCoro::Task<std::optional<Contact>> getContact(QString id) = 0;

    // No row: a contact with this phone, name and photo URL is inserted. A
    // stored row keeps a name set by hand and ignores an empty name; its photo
    // URL changes only when one is given.
    virtual QCoro::Task<void> upsertProfileInfo(QString phone, QString name, std::optional<QString> photoUrl) = 0;

    virtual QCoro::Task<void> deleteContact(QString id) = 0;
    // Every stored contact and group; part of a logout.
    virtual QCoro::Task<void> deleteAllContacts() = 0;

    // Announces the change on the contact change stream ("group_" ids kept,
    // anything else reduced to digits); nothing once that stream is closed.
    virtual void notifyContactChanged(const QString &id) = 0;
};

} // namespace velorin
