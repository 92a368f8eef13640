/*
 * Gives Contact its value behaviour: changed copies, the mute check, equality and hashing.
 * Equality and the hash both cover all the fields of the struct, so a new field has to be added to
 * both, or changes to it go unnoticed in comparisons.
 */
#include "models/contact.h"

#include "core/utils/date_time.h"

#include <QHashFunctions>

namespace velorin {

namespace {
template <typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed) {
    // The hash of -1 stands for a missing value. The leading :: is needed because velorin's own
    // qHash hides the global overloads, and a plain int brings no namespace to search.
    return value ? qHash(*value, seed) : ::qHash(-1, seed);
}
} // namespace

// An ordinary date far ahead, so isMuted needs no special case for it.
QDateTime Contact::indefiniteMuteSentinel() {
    return QDateTime(QDate(9999, 1, 1), QTime(0, 0), Qt::LocalTime);
}

// An empty optional leaves the field alone, while one holding false or an empty name still
// overwrites it.
Contact Contact::copyWith(const Changes &changes) const {
    Contact copy = *this;
    if (changes.isGroup) copy.isGroup = *changes.isGroup;
    if (changes.isManualName) copy.isManualName = *changes.isManualName;
    if (changes.name) copy.name = *changes.name;
    return copy;
}

bool Contact::isMuted(const QDateTime &now) const {
    return mutedUntil && *mutedUntil > now;
}

QString Contact::toString() const {
    // One arg call fills all four places at once, so a name containing "%3" is not expanded.
    return QStringLiteral("Contact(phone: %1, name: %2, unreadCount: %3, isGroup: %4)")
        .arg(phone, name, QString::number(unreadCount), isGroup ? QStringLiteral("true") : QStringLiteral("false"));
}

bool operator==(const Contact &a, const Contact &b) {
    return a.phone == b.phone && a.name == b.name && a.photoUrl == b.photoUrl && a.lastMessage == b.lastMessage &&
           a.unreadCount == b.unreadCount && sameDateTime(a.lastMessageTime, b.lastMessageTime) &&
           a.isGroup == b.isGroup && a.category == b.category && a.isArchived == b.isArchived &&
           sameDateTime(a.mutedUntil, b.mutedUntil) && a.isBlocked == b.isBlocked &&
           a.isManualName == b.isManualName && a.lastMessageStatus == b.lastMessageStatus &&
           a.isLastMessageMine == b.isLastMessageMine;
}

size_t qHash(const Contact &contact, size_t seed) {
    seed = qHashMulti(seed, contact.phone, contact.name, contact.lastMessage, contact.unreadCount, contact.isGroup,
                      contact.isArchived, contact.isBlocked, contact.isManualName, contact.isLastMessageMine);
    seed = hashOptional(contact.photoUrl, seed);
    seed = hashOptional(contact.lastMessageTime, seed);
    seed = hashOptional(contact.category, seed);
    seed = hashOptional(contact.mutedUntil, seed);
    return hashOptional(contact.lastMessageStatus, seed);
}

} // namespace velorin
