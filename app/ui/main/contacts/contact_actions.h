#pragma once

#include "models/contact.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class DefaultContactRepository;
class DefaultMessageRepository;
class EncryptionKeyManager;
class GroupMembersCache;
class Providers;
class WebSocketManager;

// What the actions on a chat reach.
struct ContactActionServices {
    std::shared_ptr<DefaultContactRepository> contacts;
    std::shared_ptr<DefaultMessageRepository> messages;
    std::shared_ptr<WebSocketManager> connection;
    std::shared_ptr<EncryptionKeyManager> keys;
    std::shared_ptr<GroupMembersCache> groupMembers;

    static ContactActionServices from(Providers &providers);
};

// The actions of a chat's inline menu that outlive the menu: each one holds
// what it reaches until it has ended. A step that fails ends its action.
// Those that tell the server answer true when the frame left now, false when
// it waits for the connection (it leaves once, on the next replay).
namespace contact_actions {

// The server is told, the keys and member list are forgotten and the row is
// deleted; the group's messages stay.
QCoro::Task<bool> leaveGroup(ContactActionServices services, QString groupId);
// The messages go, the server is told and the keys and sessions are
// forgotten; a blocked contact keeps its row, so it stays blocked.
QCoro::Task<bool> deleteContact(ContactActionServices services, Contact contact);
QCoro::Task<void> deleteConversation(ContactActionServices services, QString phone);
QCoro::Task<void> toggleBlocked(ContactActionServices services, Contact contact);
// A name that is empty after trimming changes nothing (false); any other is
// stored trimmed, as set by hand, and only here: nobody else is told.
QCoro::Task<bool> rename(ContactActionServices services, Contact contact, QString text);

} // namespace contact_actions

} // namespace velorin
