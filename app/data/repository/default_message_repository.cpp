/*
 * Runs the life of chat messages: composing, storing, sending, retrying, and announcing changes
 * through messageEvents. An outgoing message is stored as pending, published and handed to the
 * sender, whose status reports come back through updateMessageStatus. Incoming changes go to
 * IncomingMessageStore, the user's own edits to MessageActions, and wiping to LocalDataReset.
 * Actions pass through a PendingActionQueue, which is replayed after pending messages have been
 * resent; m_resendsRunning keeps that order. Instances come from create, because the sender needs
 * a repository already owned by a shared_ptr.
 */
#include "data/repository/default_message_repository.h"

#include "core/crypto/crypto_utils.h"
#include "core/crypto/session_update.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/run_in_background.h"
#include "data/local/daos/message_dao.h"
#include "data/local/live_query.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/group_request.h"
#include "data/repository/incoming_message_store.h"
#include "data/repository/local_data_reset.h"
#include "data/repository/message_actions.h"
#include "data/repository/message_mapper.h"
#include "data/repository/message_sender.h"
#include "data/repository/pending_action_queue.h"
#include "infra/websocket/message_transport.h"
#include "infra/workers/pending_message_scheduler.h"
#include "models/message.h"

#include <QUuid>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin send]";
const QString kGroupPrefix = QStringLiteral("group_");

// searchMessages runs this on a background thread, so it must not touch the repository or anything
// else that is shared.
QList<Message> toDomainList(const QList<MessageEntry> &entries) {
    QList<Message> messages;
    messages.reserve(entries.size());
    for (const auto &entry : entries) messages.append(MessageMapper::toDomain(entry));
    return messages;
}

std::optional<Message> toDomainOptional(const std::optional<MessageEntry> &entry) {
    if (!entry) return std::nullopt;
    return MessageMapper::toDomain(*entry);
}

// The sender may report after every other holder let the repository go:
// then there is nobody left to tell, and while it reports it holds it.
QCoro::Task<void> updateStatusWhileAlive(std::weak_ptr<DefaultMessageRepository> weak, QString messageId,
                                         MessageStatus status) {
    auto repository = weak.lock();
    if (!repository) co_return;
    co_await repository->updateMessageStatus(std::move(messageId), status);
}

// The strings are taken by value so that they live in the coroutine's own frame while the write is
// waited for.
QCoro::Task<void> storeContentKey(MessageDao *dao, QString messageId, QString base64Key) {
    co_await dao->updateContentKey(std::move(messageId), std::move(base64Key));
}

// A send or action the socket did not take asks the retry worker, when there
// is one, to try again soon.
std::function<void()> retryRequest(std::shared_ptr<PendingMessageScheduler> scheduler) {
    return [scheduler = std::move(scheduler)] {
        if (scheduler) scheduler->scheduleRetry();
    };
}

// The generator is later called without a check, so it must be filled here. One passed in by the
// caller is kept.
MessageRepositoryDependencies withDefaults(MessageRepositoryDependencies dependencies) {
    if (!dependencies.newMessageId)
        dependencies.newMessageId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    return dependencies;
}

} // namespace

// Construction takes two steps because makeSender calls weak_from_this, which yields an empty
// pointer until a shared_ptr owns the object. Made in the constructor, the sender would never be
// able to report a status.
std::shared_ptr<DefaultMessageRepository> DefaultMessageRepository::create(MessageRepositoryDependencies dependencies) {
    std::shared_ptr<DefaultMessageRepository> repository(new DefaultMessageRepository(std::move(dependencies)));
    repository->m_sender = repository->makeSender();
    return repository;
}

DefaultMessageRepository::DefaultMessageRepository(MessageRepositoryDependencies dependencies)
    : m_deps(withDefaults(std::move(dependencies))) {
    // The queue has to be made before m_userActions, which is given a reference to it. The lambdas
    // below capture a bare this, so the helpers that hold them must not be kept beyond the
    // repository. The transport is dereferenced here and must not be null.
    m_actions = std::make_unique<PendingActionQueue>(m_deps.pendingActionsDao, *m_deps.transport,
                                                     retryRequest(m_deps.scheduler), m_deps.clock);
    m_incoming = std::make_unique<IncomingMessageStore>(m_deps, [this](const Message &message) { publish(message); });
    m_reset = std::make_unique<LocalDataReset>(m_deps);
    m_userActions = std::make_unique<MessageActions>(
        m_deps.messageDao, *m_actions, *m_deps.transport, m_deps.myPhone,
        [this](const Message &message) { publish(message); },
        [this](QString messageId) { return deleteMessageLocal(std::move(messageId)); });
}

std::shared_ptr<MessageSender> DefaultMessageRepository::makeSender() {
    MessageSender::Callbacks callbacks;
    // Only a weak pointer is captured: the repository owns the sender, so a shared one would close
    // a circle and neither would ever be freed.
    callbacks.updateStatus = [weak = weak_from_this()](QString messageId, MessageStatus status) {
        return updateStatusWhileAlive(weak, std::move(messageId), status);
    };
    callbacks.sendFailed = retryRequest(m_deps.scheduler);
    callbacks.groupMembers = m_deps.groupMembers;
    callbacks.myPhone = m_deps.myPhone;
    callbacks.storeContentKey = [dao = &m_deps.messageDao](QString messageId, QString base64Key) {
        return storeContentKey(dao, std::move(messageId), std::move(base64Key));
    };
    return std::make_shared<MessageSender>(m_deps.transport, m_deps.sessionCipher, std::move(callbacks),
                                           m_deps.locale);
}

DefaultMessageRepository::~DefaultMessageRepository() = default;

QString DefaultMessageRepository::myDigits() const {
    // Without a phone callback this is the text that an empty number gives. The callback is asked
    // each time, so a changed number takes effect at once.
    return digitsOnly(m_deps.myPhone ? m_deps.myPhone() : QString());
}

QCoro::Task<Message> DefaultMessageRepository::sendMessage(QString senderId, QString text, QString roomId,
                                                           MessageAttachments attachments,
                                                           std::optional<QString> messageId) {
    auto message = composePending(senderId, text, roomId, std::move(attachments), std::move(messageId));
    auto stored = co_await storeAndSend(std::move(message));
    co_return stored;
}

// Only builds the message; storing and sending follow in storeAndSend. The room id is cleaned
// here, and the watch and search methods clean theirs in the same way, so a message sent to "+49
// 12" is found under "4912".
Message DefaultMessageRepository::composePending(const QString &senderId, const QString &text, const QString &roomId,
                                                 MessageAttachments attachments,
                                                 std::optional<QString> messageId) const {
    const QString room = cleanPhoneOrRoomId(roomId);
    // Every member must open the group message with the same key, and a
    // resend must not make a new one: it is fixed before anything is sent.
    if (room.startsWith(kGroupPrefix) && !attachments.groupContentKey)
        attachments.groupContentKey = QString::fromLatin1(CryptoUtils::generateContentKey().toBase64());

    Message message;
    // A caller that already knows the id can pass it in; otherwise a new one is drawn.
    message.id = messageId ? *messageId : m_deps.newMessageId();
    message.roomId = room;
    message.sender = senderId;
    message.text = text;
    message.timestamp = QDateTime::fromMSecsSinceEpoch(m_deps.clock->nowMs());
    message.status = MessageStatus::pending;
    // It is the user's own message, so there is nothing left to read.
    message.isRead = true;
    message.imageUrl = attachments.imageUrl;
    message.videoUrl = attachments.videoUrl;
    message.gifUrl = attachments.gifUrl;
    message.audioUrl = attachments.audioUrl;
    message.audioSamples = attachments.audioSamples;
    message.fileUrl = attachments.fileUrl;
    message.fileName = attachments.fileName;
    message.fileSizeBytes = attachments.fileSizeBytes;
    message.replyToId = attachments.replyToId;
    message.pollData = attachments.pollData;
    message.eventData = attachments.eventData;
    message.locationData = attachments.locationData;
    // Stored with the message, so a later retry takes the key from the row instead of making
    // another.
    message.groupContentKey = attachments.groupContentKey;
    return message;
}

// The row has to exist before sending starts: a status report for an id without a row ends early
// in updateMessageStatus and would be lost. If the insert fails, the exception leaves here and
// nothing is published or sent.
QCoro::Task<Message> DefaultMessageRepository::storeAndSend(Message message) {
    auto record = MessageMapper::toCompanion(message);
    co_await m_deps.messageDao.insertMessage(std::move(record));
    publish(message);
    // Not waited for, so a slow or failing update of the chat list holds up neither the send nor
    // the caller. The contacts object is held until the write is done.
    detachHolding(m_deps.contacts,
                  m_deps.contacts->recordLastMessage(message.roomId, message.text, message.timestamp,
                                                     MessageStatus::pending, true),
                  kTag);
    startSending(message);
    co_return message;
}

// Returns without waiting for the transport. The detached task holds the sender, which can
// therefore finish after the repository is gone; updateStatusWhileAlive then drops its report.
void DefaultMessageRepository::startSending(const Message &message) {
    auto attachments = MessageAttachments::of(message);
    auto sending = m_sender->sendOverTransport(message.id, message.roomId, message.text, std::move(attachments));
    detachHolding(m_sender, std::move(sending), kTag);
}

// Unlike a first send, this one waits until the sender is done, so a failure of the send reaches
// the caller. An unknown id is ignored.
QCoro::Task<void> DefaultMessageRepository::retryMessage(QString messageId) {
    auto row = co_await m_deps.messageDao.getMessageById(messageId);
    if (!row) co_return;
    co_await updateMessageStatus(messageId, MessageStatus::pending);
    // Made from the row as read before the status change, so its status may be the old one; only
    // the id, room, text and attachments are used from here on.
    const Message message = MessageMapper::toDomain(*row);
    auto attachments = MessageAttachments::of(message);
    auto sending = m_sender->sendOverTransport(message.id, message.roomId, message.text, std::move(attachments));
    co_await std::move(sending);
}

QCoro::Task<void> DefaultMessageRepository::resendPendingMessages() {
    // Raised before the first wait, so that resendPendingActions already steps aside while the
    // rows are being read.
    ++m_resendsRunning;
    std::optional<QList<MessageEntry>> rows;
    std::exception_ptr failure;
    try {
        rows = co_await m_deps.messageDao.getMessagesByStatus();
    } catch (...) {
        // Kept for later instead of leaving at once: sendThenReplay must still run, with an empty
        // list, to lower the counter. Otherwise it would stay above zero and no later action
        // replay would ever start.
        failure = std::current_exception();
    }
    QList<Message> messages;
    if (rows)
        for (const auto &row : std::as_const(*rows)) messages.append(MessageMapper::toDomain(row));
    auto sending = sendThenReplay(std::move(messages));
    // The task uses members after each wait, so it holds the repository itself. The caller waits
    // only for the rows, not for the sends.
    detachHolding(shared_from_this(), std::move(sending), kTag);
    // Thrown last, after the replay has been set going, so the caller still learns that the rows
    // could not be read.
    if (failure) std::rethrow_exception(failure);
}

// Sends all messages, waits for each one, then replays the queued actions, so that an edit or a
// delete does not overtake the message it belongs to.
QCoro::Task<void> DefaultMessageRepository::sendThenReplay(QList<Message> messages) {
    std::vector<QCoro::Task<void>> sends;
    sends.reserve(messages.size());
    for (const auto &message : std::as_const(messages)) {
        auto attachments = MessageAttachments::of(message);
        // A QCoro task starts running when it is called, so all sends are under way, begun in list
        // order, before the first is waited for.
        sends.push_back(m_sender->sendOverTransport(message.id, message.roomId, message.text, std::move(attachments)));
    }
    for (auto &send : sends) {
        // Caught one by one: a failed message must not keep the others from being waited for, nor
        // the counter below from going down.
        try {
            co_await std::move(send);
        } catch (...) {
            qDebug().noquote() << kTag << "resend failed:" << describeFailure(std::current_exception());
        }
    }
    // The last resend to end replays for every replay asked for meanwhile.
    if (--m_resendsRunning > 0) co_return;
    co_await m_actions->replayAll();
}

QCoro::Task<void> DefaultMessageRepository::resendPendingActions() {
    // A running resend replays the queue when it ends. Replaying now would do it twice, and ahead
    // of messages still on their way.
    if (m_resendsRunning > 0) co_return;
    co_await m_actions->replayAll();
}

// Called for the sender's reports and by retryMessage. It writes the status, brings the chat list
// up to date if needed, and then announces the message.
QCoro::Task<void> DefaultMessageRepository::updateMessageStatus(QString messageId, MessageStatus status) {
    auto written = co_await m_deps.messageDao.updateStatus(messageId, status);
    // No row came back, so there is no message to announce.
    if (!written) co_return;
    const Message message = MessageMapper::toDomain(*written);
    auto newest = co_await m_deps.messageDao.getLastMessage(message.roomId);
    // The chat list shows the status of the chat's last message only.
    if (newest && newest->id == message.id) {
        // Compared by digits, because the same number may be written in two ways: "+49 12" and
        // "4912" both give "4912".
        const bool isMine = digitsOnly(message.sender) == myDigits();
        detachHolding(m_deps.contacts,
                      m_deps.contacts->recordLastMessage(message.roomId, message.text, message.timestamp, status,
                                                         isMine),
                      kTag);
    }
    // Sent for older messages too, since an open chat shows the status of each one.
    publish(message);
}

QCoro::Task<std::optional<Message>> DefaultMessageRepository::getMessageById(QString messageId) {
    auto row = co_await m_deps.messageDao.getMessageById(std::move(messageId));
    co_return toDomainOptional(row);
}

std::unique_ptr<LiveQuery<QList<Message>>> DefaultMessageRepository::watchMessages(const QString &roomId) {
    return m_deps.messageDao.getMessagesFlow(cleanPhoneOrRoomId(roomId))->mapped<QList<Message>>(&toDomainList);
}

std::unique_ptr<LiveQuery<QList<Message>>> DefaultMessageRepository::watchNewestMessages(const QString &roomId,
                                                                                         int count) {
    return m_deps.messageDao.watchNewestMessages(cleanPhoneOrRoomId(roomId), count)
        ->mapped<QList<Message>>(&toDomainList);
}

std::unique_ptr<LiveQuery<std::optional<Message>>> DefaultMessageRepository::watchLastMessage(const QString &roomId) {
    return m_deps.messageDao.watchLastMessage(cleanPhoneOrRoomId(roomId))
        ->mapped<std::optional<Message>>(&toDomainOptional);
}

QCoro::Task<QList<Message>> DefaultMessageRepository::searchMessages(QString roomId, QString query) {
    auto rows = co_await m_deps.messageDao.searchMessages(cleanPhoneOrRoomId(roomId), std::move(query));
    // A common word matches thousands of messages: turning them into
    // messages would hold the screen still.
    auto convert = [rows] { return toDomainList(rows); };
    auto messages = co_await runInBackground(std::move(convert));
    co_return messages;
}

RoomMessageQueries DefaultMessageRepository::queriesFor(const QString &roomId) const {
    return RoomMessageQueries(m_deps.messageDao, roomId);
}

// The sessions travel with the message into the same call, and the store's task is returned as it
// is, with its result and any failure.
QCoro::Task<bool> DefaultMessageRepository::insertIncomingMessage(Message message, SessionUpdate sessions) {
    return m_incoming->insertIncomingMessage(std::move(message), std::move(sessions));
}

QCoro::Task<bool> DefaultMessageRepository::upsertFromRemote(Message message, SessionUpdate sessions) {
    return m_incoming->upsertFromRemote(std::move(message), std::move(sessions));
}

QCoro::Task<QSet<QString>> DefaultMessageRepository::upsertManyFromRemote(QList<Message> messages, SessionUpdate sessions) {
    return m_incoming->upsertManyFromRemote(std::move(messages), std::move(sessions));
}

QCoro::Task<void> DefaultMessageRepository::cacheMediaFromRemote(MessageMediaRefs media) {
    return m_incoming->cacheMediaFromRemote(std::move(media));
}

QCoro::Task<void> DefaultMessageRepository::handleIncomingEdit(QString messageId, QString newText) {
    return m_incoming->handleIncomingEdit(std::move(messageId), std::move(newText));
}

QCoro::Task<void> DefaultMessageRepository::handleIncomingReaction(QString messageId, QString sender, QString value) {
    // Awaited here instead of handed on, so a result of the store's call, if it has one, ends
    // here.
    co_await m_incoming->handleIncomingReaction(std::move(messageId), std::move(sender), std::move(value));
}

QCoro::Task<void> DefaultMessageRepository::handleIncomingPin(QString messageId, bool isPinned) {
    return m_incoming->handleIncomingPin(std::move(messageId), isPinned);
}

QCoro::Task<void> DefaultMessageRepository::handleIncomingPollUpdate(QString messageId, PollData poll,
                                                                   QString sender) {
    return m_incoming->handleIncomingPollUpdate(std::move(messageId), std::move(poll), std::move(sender));
}

// A change made by the user goes to m_userActions, which was given the action queue and the
// transport; the same change coming from a peer goes to m_incoming through handleIncomingReaction.
QCoro::Task<void> DefaultMessageRepository::updateReaction(QString messageId, QString roomId, QString emoji) {
    return m_userActions->updateReaction(std::move(messageId), std::move(roomId), std::move(emoji));
}

QCoro::Task<void> DefaultMessageRepository::updateMessageText(QString messageId, QString newText) {
    return m_userActions->updateMessageText(std::move(messageId), std::move(newText));
}

QCoro::Task<void> DefaultMessageRepository::sendDeleteRequest(QString roomId, QString messageId) {
    return m_userActions->sendDeleteRequest(std::move(roomId), std::move(messageId));
}

QCoro::Task<void> DefaultMessageRepository::togglePin(QString messageId, QString roomId, bool pinned) {
    return m_userActions->togglePin(std::move(messageId), std::move(roomId), pinned);
}

QCoro::Task<void> DefaultMessageRepository::toggleFilePin(QString messageId, bool pinned) {
    return m_userActions->toggleFilePin(std::move(messageId), pinned);
}

QCoro::Task<void> DefaultMessageRepository::votePoll(QString messageId, QString roomId, QString optionId) {
    return m_userActions->votePoll(std::move(messageId), std::move(roomId), std::move(optionId));
}

// Also the callback given to m_userActions in the constructor, so a message deleted by the user
// leaves the store by the same way as one removed here.
QCoro::Task<void> DefaultMessageRepository::deleteMessageLocal(QString messageId) {
    return m_incoming->deleteMessageLocal(std::move(messageId));
}

QCoro::Task<void> DefaultMessageRepository::markMessagesAsRead(QString roomId) {
    return m_incoming->markMessagesAsRead(std::move(roomId));
}

QCoro::Task<void> DefaultMessageRepository::deleteMessagesForContact(QString roomId) {
    return m_reset->deleteMessagesForContact(std::move(roomId));
}

QCoro::Task<QStringList> DefaultMessageRepository::nukeAllMessagesAndMedia() {
    return m_reset->nukeAllMessagesAndMedia();
}

QCoro::Task<QStringList> DefaultMessageRepository::logout() {
    return m_reset->logout();
}

// The one place where messageEvents is emitted; the helpers reach it through the lambdas from the
// constructor. After dispose, messages are still stored and sent, but no longer announced.
void DefaultMessageRepository::publish(const Message &message) {
    if (m_disposed) return;
    Q_EMIT messageEvents(message);
}

void DefaultMessageRepository::dispose() { m_disposed = true; }

QCoro::Task<bool> DefaultMessageRepository::leaveGroup(QString groupId) {
    // The lambda holds its own copies of the transport and the id, so it does not depend on this
    // call's frame or on the repository.
    PendingActionQueue::SendOperation send = [transport = m_deps.transport, groupId] {
        return transport->sendLeaveGroup(groupId);
    };
    // The group id serves both as the id of the action and as its target, so a repeated request to
    // leave carries the same id and kind.
    auto sent = co_await m_actions->sendOrQueue(groupId, groupId, std::move(send), PendingActionQueue::kLeaveGroup);
    co_return sent;
}

QCoro::Task<bool> DefaultMessageRepository::sendContactDelete(QString phone) {
    PendingActionQueue::SendOperation send = [transport = m_deps.transport, phone] {
        return transport->sendContactDelete(phone);
    };
    // Filed under the phone exactly as given; cancelContactDelete must name it in the same form to
    // find it.
    auto sent = co_await m_actions->sendOrQueue(phone, phone, std::move(send), PendingActionQueue::kContactDelete);
    co_return sent;
}

QCoro::Task<bool> DefaultMessageRepository::requestGroup(QStringList members, QString name) {
    const GroupRequest request{members, name};
    PendingActionQueue::SendOperation send = [transport = m_deps.transport, request] {
        return transport->sendCreateGroup(request.members, request.name);
    };
    // Two requests are two groups: each waits under an id of its own.
    QString requestId = m_deps.newMessageId();
    // The lambda exists only in memory, so the members and the name are also handed over as text
    // that the queue can keep.
    std::optional<QString> stored = request.toStored();
    // The target stays empty, because the group has no id yet.
    auto sent = co_await m_actions->sendOrQueue(std::move(requestId), QString(), std::move(send),
                                                PendingActionQueue::kCreateGroup, std::move(stored));
    co_return sent;
}

QCoro::Task<bool> DefaultMessageRepository::addGroupMembers(QString groupId, QStringList members) {
    // The name is left empty: adding members does not rename the group, and the send passes on
    // only the members.
    const GroupRequest request{members, QString()};
    PendingActionQueue::SendOperation send = [transport = m_deps.transport, groupId, request] {
        return transport->sendAddGroupMembers(groupId, request.members);
    };
    // Adding A and then B to one group makes two actions. Under the group id they would share one
    // id, so each draws its own.
    QString requestId = m_deps.newMessageId();
    std::optional<QString> stored = request.toStored();
    auto sent = co_await m_actions->sendOrQueue(std::move(requestId), groupId, std::move(send),
                                                PendingActionQueue::kAddGroupMembers, std::move(stored));
    co_return sent;
}

QCoro::Task<bool> DefaultMessageRepository::updateGroup(QString groupId, QString name, std::optional<QString> photoUrl) {
    const GroupUpdate update{name, photoUrl};
    PendingActionQueue::SendOperation send = [transport = m_deps.transport, groupId, update] {
        return transport->sendGroupUpdate(groupId, update.name, update.photoUrl);
    };
    std::optional<QString> stored = update.toStored();
    // Filed under the group id, unlike added members: each update carries the whole name and
    // photo, so it does not build on an earlier one.
    auto sent = co_await m_actions->sendOrQueue(groupId, groupId, std::move(send), PendingActionQueue::kGroupUpdate,
                                                std::move(stored));
    co_return sent;
}

// Takes back a waiting delete, for which the id and the kind must match those used in
// sendContactDelete. A request already sent is not called back by this.
QCoro::Task<void> DefaultMessageRepository::cancelContactDelete(QString phone) {
    co_await m_actions->discard(std::move(phone), PendingActionQueue::kContactDelete);
}

} // namespace velorin
