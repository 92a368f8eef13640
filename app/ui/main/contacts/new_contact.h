#pragma once

#include "models/contact.h"

#include <QList>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class DefaultContactRepository;
class Providers;
struct ProfileInfo;

// The contact the add-contact dialog stores: only when it was confirmed and
// both the trimmed name and the number's digits (of more than nine, the last
// nine) are left; otherwise none.
std::optional<Contact> contactToAdd(bool confirmed, const QString &nameText, const QString &phoneText,
                                    std::optional<QString> category);

// Who can join a new group: persons, in the list's order, but not the
// signed-in phone (compared as stored).
QList<Contact> groupCandidates(const QList<Contact> &contacts, const QString &myPhone);
// The chat list's contacts (neither archived nor blocked, most recent first)
// as the store first delivers them; a failed read raises.
QCoro::Task<QList<Contact>> readContactsOnce(std::shared_ptr<DefaultContactRepository> repository);
// At least two members and a name that is not only spaces.
bool canCreateGroup(qsizetype tickedCount, const QString &nameText);

// What storing a new contact reaches.
struct NewContactServices {
    std::shared_ptr<DefaultContactRepository> contacts;
    std::function<void(const QStringList &phones)> resyncContacts;
    // Drops a delete of the number that still waits for the connection.
    std::function<QCoro::Task<void>(QString phone)> cancelPendingDelete;
    std::function<QCoro::Task<std::optional<ProfileInfo>>(QString phone)> fetchProfile;
    // Takes the identity key the profile names (see `SessionCipher::checkProfileKey`).
    std::function<QCoro::Task<void>(QString phone, QString key)> checkProfileKey;
    std::chrono::milliseconds profileLimit{5000};

    static NewContactServices from(Providers &providers);
};

// Stores the contact (a delete of it still waiting for the connection is
// dropped first; a number already stored keeps its chat and takes the typed
// name and a chosen category), tells the connection about it, then completes it from
// the server's profile: its key, and its name when the profile has one. A
// profile that fails or takes longer than the limit is only logged; the
// contact keeps the typed name. Every view of the contact is told at the end.
QCoro::Task<void> storeNewContact(NewContactServices services, Contact contact);

} // namespace velorin
