/*
 * Stands in for a socket while a pushed message is stored. Each request that has a result to give
 * answers false, so the caller learns that nothing went out, and a read confirmation is dropped.
 * Only delivery confirmations leave a trace: their message ids go into a set, which isDeliveryDue
 * consults afterwards.
 */
#include "infra/firebase/push_acknowledgements.h"

namespace velorin {

bool PushAcknowledgements::sendMessage(const OutgoingMessage &) {
    return false;
}

bool PushAcknowledgements::sendVoteRequest(const QString &, const QString &, const QString &) {
    return false;
}

bool PushAcknowledgements::sendPinRequest(bool, const QString &, const QString &) {
    return false;
}

bool PushAcknowledgements::sendDeleteRequest(const QString &, const QString &) {
    return false;
}

bool PushAcknowledgements::sendEditRequest(bool, const QString &, const QString &, const QString &) {
    return false;
}

bool PushAcknowledgements::sendReaction(const QString &, const QString &, const QString &) {
    return false;
}

void PushAcknowledgements::sendReadConfirmation(const QString &, const QString &) {}

// Only the id is kept, not the recipient. Asking twice for one id leaves a single entry.
void PushAcknowledgements::sendDeliveryConfirmation(const QString &messageId, const QString &) {
    m_delivered.insert(messageId);
}

bool PushAcknowledgements::sendLeaveGroup(const QString &) {
    return false;
}

bool PushAcknowledgements::sendContactDelete(const QString &) {
    return false;
}

bool PushAcknowledgements::sendCreateGroup(const QStringList &, const QString &) {
    return false;
}

bool PushAcknowledgements::sendAddGroupMembers(const QString &, const QStringList &) {
    return false;
}

bool PushAcknowledgements::sendGroupUpdate(const QString &, const QString &, const std::optional<QString> &) {
    return false;
}

} // namespace velorin
