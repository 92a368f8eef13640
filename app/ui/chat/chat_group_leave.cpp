/*
 * Runs the steps of leaving a group in one coroutine and returns what the first step answered.
 */
#include "ui/chat/chat_group_leave.h"

#include "data/local/group_members_cache.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "infra/websocket/websocket_manager.h"
#include "ui/main/contacts/contact_actions.h"

namespace velorin {

QCoro::Task<bool> leaveGroupFromChat(ContactActionServices services, QString groupId) {
    // Kept to the end, since the local deletions run whether the leave went out or still waits.
    auto sent = co_await services.messages->leaveGroup(groupId);
    services.connection->forgetContact(groupId);
    co_await services.groupMembers->remove(groupId);
    co_await services.messages->deleteMessagesForContact(groupId);
    co_await services.contacts->deleteContact(groupId);
    co_return sent;
}

} // namespace velorin
