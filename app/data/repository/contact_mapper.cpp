/*
 * Turns a stored contact row into the domain's Contact, copying each field and working out the
 * group flag from the id.
 */
#include "data/repository/contact_mapper.h"

#include "data/local/tables/contact_table.h"

namespace velorin {

Contact contactFromEntry(const ContactEntry &entry) {
    static const QString groupPrefix = QStringLiteral("group_");
    Contact contact;
    contact.phone = entry.phone;
    contact.name = entry.name;
    contact.photoUrl = entry.profilePhotoUrl;
    contact.lastMessage = entry.lastMessage;
    contact.unreadCount = entry.unreadCount;
    contact.lastMessageTime = entry.lastMessageTimestamp;
    // The prefix counts only at the very start and in this exact case: "group_7" is a group, while
    // "4912" and "Group_7" are not.
    contact.isGroup = entry.phone.startsWith(groupPrefix);
    contact.category = entry.category;
    contact.isArchived = entry.isArchived;
    contact.mutedUntil = entry.mutedUntil;
    contact.isBlocked = entry.isBlocked;
    contact.isManualName = entry.isManualName;
    contact.lastMessageStatus = entry.lastMessageStatus;
    contact.isLastMessageMine = entry.isLastMessageMine;
    return contact;
}

} // namespace velorin
