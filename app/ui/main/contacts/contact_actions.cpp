/*
 * Carries out the actions on a chat as coroutines that take their services and data by value, so
 * they can run on after the caller is gone. Leaving a group or deleting a contact tells the server
 * first and then clears local state step by step.
 */
#include "ui/main/contacts/contact_actions.h"

#include "composition/providers/providers.h"
#include "core/crypto/encryption_key_manager.h"
#include "data/local/group_members_cache.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "infra/websocket/websocket_manager.h"

namespace velorin {

// The values are matched by position, so their order must follow the struct's fields.
ContactActionServices ContactActionServices::from(Providers &providers) {
    return {providers.contactRepository(), providers.messageRepository(), providers.webSocketManager(),
            providers.encryptionKeyManager(), providers.groupMembersCache()};
}

namespace contact_actions {

// `sent` is only reported at the end: a frame still waiting does not hold back the local cleanup.
QCoro::Task<bool> leaveGroup(ContactActionServices services, QString groupId) {
    auto sent = co_await services.messages->leaveGroup(groupId);
    services.connection->forgetContact(groupId);
    co_await services.keys->forgetContact(groupId);
    co_await services.groupMembers->remove(groupId);
    co_await services.contacts->deleteContact(groupId);
    co_return sent;
}

QCoro::Task<bool> deleteContact(ContactActionServices services, Contact contact) {
    co_await services.messages->deleteMessagesForContact(contact.phone);
    auto sent = co_await services.messages->sendContactDelete(contact.phone);
    services.connection->forgetContact(contact.phone);
    co_await services.keys->forgetContact(contact.phone);
    // The flag comes from the contact passed in, not from a fresh read of the store.
    if (!contact.isBlocked) co_await services.contacts->deleteContact(contact.phone);
    co_return sent;
}

QCoro::Task<void> deleteConversation(ContactActionServices services, QString phone) {
    co_await services.messages->deleteMessagesForContact(std::move(phone));
}

QCoro::Task<void> toggleBlocked(ContactActionServices services, Contact contact) {
    // Inverts the state the caller saw, so repeating the call with the same copy writes the same
    // value again.
    co_await services.contacts->setBlocked(contact.phone, !contact.isBlocked);
}

QCoro::Task<bool> rename(ContactActionServices services, Contact contact, QString text) {
    const QString name = text.trimmed();
    if (name.isEmpty()) co_return false;
    Contact::Changes changes;
    changes.name = name;
    changes.isManualName = true;
    // The other fields come from the passed contact, so an outdated copy could write old values
    // back.
    Contact renamed = contact.copyWith(changes);
    co_await services.contacts->upsertContact(std::move(renamed));
    co_return true;
}

} // namespace contact_actions

} // namespace velorin
