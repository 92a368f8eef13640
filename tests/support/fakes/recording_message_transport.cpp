/*
 * Turns each send call into a list of strings, frame type first, and hands it to take. That one
 * method counts the attempt, runs the test's hook and then throws, refuses or records, so the
 * flags act alike on all kinds of frame. The send methods differ only in the fields they pass and
 * in what they do with the answer.
 */
#include "support/fakes/recording_message_transport.h"

#include "infra/websocket/websocket_outgoing_api.h"

#include <stdexcept>

namespace velorin::test {

namespace {
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

bool RecordingMessageTransport::take(const QStringList &frame) {
    ++attempts;
    // Runs before the flags are read, so the hook can close the socket or make it fail for this
    // very attempt.
    if (onAttempt) onAttempt();
    // Checked ahead of open, so a failing transport throws even when closed. The attempt is
    // already counted, but nothing is added to sent.
    if (failing) throw std::runtime_error("the test transport fails");
    if (!open) return false;
    sent.append(frame.join(QLatin1Char('|')));
    return true;
}

bool RecordingMessageTransport::sendMessage(const OutgoingMessage &message) {
    const bool taken = take({QStringLiteral("message"), message.messageId, message.text, message.to});
    // Kept only when taken, so this list stays in step with the "message" lines in sent. Id m1,
    // text hi and recipient 42 give "message|m1|hi|42".
    if (taken) messages.append(message);
    return taken;
}

bool RecordingMessageTransport::sendVoteRequest(const QString &messageId, const QString &optionId,
                                                const QString &roomId) {
    return take({QStringLiteral("poll-vote"), messageId, optionId, roomId});
}

bool RecordingMessageTransport::sendPinRequest(bool isPinned, const QString &messageId, const QString &roomId) {
    return take({QStringLiteral("pin-message"), flag(isPinned), messageId, roomId});
}

bool RecordingMessageTransport::sendDeleteRequest(const QString &messageId, const QString &roomId) {
    return take({QStringLiteral("delete-message"), messageId, roomId});
}

bool RecordingMessageTransport::sendEditRequest(bool isEncrypted, const QString &messageId, const QString &newText,
                                                const QString &roomId) {
    return take({QStringLiteral("message-edit"), flag(isEncrypted), messageId, newText, roomId});
}

bool RecordingMessageTransport::sendReaction(const QString &emoji, const QString &messageId, const QString &roomId) {
    return take({QStringLiteral("reaction"), emoji, messageId, roomId});
}

void RecordingMessageTransport::sendReadConfirmation(const QString &messageId, const QString &to) {
    // The answer is dropped, so the caller can't tell a closed socket from an open one, though a
    // failing transport still throws.
    take({QStringLiteral("read-ack"), messageId, to});
}

void RecordingMessageTransport::sendDeliveryConfirmation(const QString &messageId, const QString &to) {
    take({QStringLiteral("delivery-ack"), messageId, to});
}

bool RecordingMessageTransport::sendLeaveGroup(const QString &groupId) {
    return take({QStringLiteral("leave-group"), groupId});
}

bool RecordingMessageTransport::sendContactDelete(const QString &phone) {
    return take({QStringLiteral("contact-delete"), phone});
}

bool RecordingMessageTransport::sendCreateGroup(const QStringList &members, const QString &name) {
    // The name goes before the members, the reverse of the parameters: members a and b with name
    // Team give "create-group|Team|a,b".
    return take({QStringLiteral("create-group"), name, members.join(QLatin1Char(','))});
}

bool RecordingMessageTransport::sendAddGroupMembers(const QString &groupId, const QStringList &members) {
    return take({QStringLiteral("add-group-members"), groupId, members.join(QLatin1Char(','))});
}

bool RecordingMessageTransport::sendGroupUpdate(const QString &groupId, const QString &name,
                                                const std::optional<QString> &profilePhotoUrl) {
    return take({QStringLiteral("group_update"), groupId, name, profilePhotoUrl.value_or(QStringLiteral("<none>"))});
}

} // namespace velorin::test
