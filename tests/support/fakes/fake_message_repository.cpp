/*
 * Plays the message store for tests. Each operation takes the same steps: `enter` awaits the
 * test's hook and then logs the name, the arguments or a count are recorded, and `failIfAsked`
 * throws if a failure was ordered. Only after that is an answer built. Because the hook may
 * suspend, overlapping calls are logged in the order their hooks finish, which need not be the
 * order they began. Messages handed in are recorded but do not enter `stored`.
 */
#include "support/fakes/fake_message_repository.h"

#include "core/utils/app_exception.h"

namespace velorin::test {

QCoro::Task<void> FakeMessageRepository::enter(QString operation) {
    if (beforeEach) {
        // The copy keeps the callable alive while its coroutine is suspended, even if the test
        // replaces `beforeEach` meanwhile. A lambda coroutine reads its captures from the
        // callable, so losing it would leave them dangling.
        auto hook = beforeEach;
        co_await hook(operation);
    }
    // Not reached when the hook throws: the exception passes through the calling operation, which
    // then records nothing.
    calls.append(operation);
}

void FakeMessageRepository::failIfAsked(const QString &operation) const {
    if (!failing.contains(operation)) return;
    // Rethrowing keeps the exception's own type, so a test can see how a caller treats errors
    // other than `AppException`.
    if (failWith) std::rethrow_exception(failWith);
    throw AppException(operation + QStringLiteral(" failed"));
}

QCoro::Task<bool> FakeMessageRepository::insertIncomingMessage(Message message, SessionUpdate sessions) {
    co_await enter(QStringLiteral("insertIncomingMessage"));
    incoming.append(message);
    sessionUpdates.append(sessions);
    failIfAsked(QStringLiteral("insertIncomingMessage"));
    // A refused message is an answer of false, not an error, and both the message and its session
    // update have been recorded by then.
    co_return !refused.contains(message.id);
}

QCoro::Task<bool> FakeMessageRepository::upsertFromRemote(Message message, SessionUpdate sessions) {
    co_await enter(QStringLiteral("upsertFromRemote"));
    fromRemote.append(message);
    sessionUpdates.append(sessions);
    failIfAsked(QStringLiteral("upsertFromRemote"));
    co_return !refused.contains(message.id);
}

QCoro::Task<QSet<QString>> FakeMessageRepository::upsertManyFromRemote(QList<Message> messages,
                                                                      SessionUpdate sessions) {
    co_await enter(QStringLiteral("upsertManyFromRemote"));
    batches.append(messages);
    // One entry for the whole batch, however many messages it holds, so entries here do not match
    // messages one to one.
    sessionUpdates.append(sessions);
    failIfAsked(QStringLiteral("upsertManyFromRemote"));
    // For messages a, b and c with b in `refused`, the answer is a and c. An empty batch gives an
    // empty set, and a repeated id appears once.
    QSet<QString> taken;
    for (const auto &message : std::as_const(messages))
        if (!refused.contains(message.id)) taken.insert(message.id);
    co_return taken;
}

QCoro::Task<void> FakeMessageRepository::cacheMediaFromRemote(MessageMediaRefs media) {
    co_await enter(QStringLiteral("cacheMediaFromRemote"));
    mediaRequests.append(media);
    failIfAsked(QStringLiteral("cacheMediaFromRemote"));
}

QCoro::Task<void> FakeMessageRepository::updateMessageStatus(QString messageId, MessageStatus status) {
    co_await enter(QStringLiteral("updateMessageStatus"));
    statusChanges.append(StatusChange{messageId, status});
    failIfAsked(QStringLiteral("updateMessageStatus"));
}

QCoro::Task<void> FakeMessageRepository::handleIncomingEdit(QString messageId, QString newText) {
    co_await enter(QStringLiteral("handleIncomingEdit"));
    edits.append(Edit{messageId, newText});
    failIfAsked(QStringLiteral("handleIncomingEdit"));
}

QCoro::Task<void> FakeMessageRepository::handleIncomingReaction(QString messageId, QString sender, QString value) {
    co_await enter(QStringLiteral("handleIncomingReaction"));
    reactions.append(Reaction{messageId, sender, value});
    failIfAsked(QStringLiteral("handleIncomingReaction"));
}

QCoro::Task<void> FakeMessageRepository::handleIncomingPin(QString messageId, bool isPinned) {
    co_await enter(QStringLiteral("handleIncomingPin"));
    pins.append(Pin{messageId, isPinned});
    failIfAsked(QStringLiteral("handleIncomingPin"));
}

QCoro::Task<void> FakeMessageRepository::handleIncomingPollUpdate(QString messageId, PollData poll, QString sender) {
    co_await enter(QStringLiteral("handleIncomingPollUpdate"));
    pollUpdates.append(PollUpdate{messageId, poll, sender});
    failIfAsked(QStringLiteral("handleIncomingPollUpdate"));
}

QCoro::Task<std::optional<Message>> FakeMessageRepository::getMessageById(QString messageId) {
    co_await enter(QStringLiteral("getMessageById"));
    lookedUp.append(messageId);
    failIfAsked(QStringLiteral("getMessageById"));
    // Searched after the hook has run, so a message that the hook stores is still found.
    auto it = stored.constFind(messageId);
    if (it == stored.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> FakeMessageRepository::deleteMessageLocal(QString messageId) {
    co_await enter(QStringLiteral("deleteMessageLocal"));
    deleted.append(messageId);
    failIfAsked(QStringLiteral("deleteMessageLocal"));
}

QCoro::Task<void> FakeMessageRepository::deleteMessagesForContact(QString roomId) {
    co_await enter(QStringLiteral("deleteMessagesForContact"));
    roomsCleared.append(roomId);
    failIfAsked(QStringLiteral("deleteMessagesForContact"));
}

QCoro::Task<void> FakeMessageRepository::resendPendingMessages() {
    co_await enter(QStringLiteral("resendPendingMessages"));
    // Counted before the failure check, so the count is of attempts, not successes.
    ++resendMessagesCount;
    failIfAsked(QStringLiteral("resendPendingMessages"));
}

QCoro::Task<void> FakeMessageRepository::resendPendingActions() {
    co_await enter(QStringLiteral("resendPendingActions"));
    ++resendActionsCount;
    failIfAsked(QStringLiteral("resendPendingActions"));
}

QCoro::Task<QStringList> FakeMessageRepository::nukeAllMessagesAndMedia() {
    co_await enter(QStringLiteral("nukeAllMessagesAndMedia"));
    ++nukeCount;
    failIfAsked(QStringLiteral("nukeAllMessagesAndMedia"));
    // A wipe that fails throws before this point and so names no leftover files. The list is
    // copied, so `filesLeft` still answers a later call, and `stored` is not emptied.
    auto left = filesLeft;
    co_return left;
}

QCoro::Task<QStringList> FakeMessageRepository::logout() {
    co_await enter(QStringLiteral("logout"));
    ++logoutCount;
    failIfAsked(QStringLiteral("logout"));
    auto left = filesLeft;
    co_return left;
}

} // namespace velorin::test
