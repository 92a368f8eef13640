/*
 * Merges arriving messages into the stored ones, applies the changes others make to them, and
 * announces the results through the publish callback. The message entry points go through `store`,
 * which hands the DAO a merge function together with the session state; contact updates, media
 * caching and confirmations follow only once that write has answered a row. A message dropped
 * before `store` still has its session state written. Reactions, edits, pins, polls and deletions
 * write by message id and announce the message as it is stored afterwards.
 */
#include "data/repository/incoming_message_store.h"

#include "core/crypto/content_crypto.h"
#include "core/crypto/session_update.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "data/local/daos/message_dao.h"
#include "data/local/media_cache.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/incoming_processor.h"
#include "data/repository/message_mapper.h"
#include "data/repository/stored_content_key.h"
#include "infra/websocket/message_transport.h"
#include "models/format_exception.h"
#include "models/message.h"

#include <QHash>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin WS]";
const QString kGroupPrefix = QStringLiteral("group_");

std::optional<Message> toDomain(const std::optional<MessageEntry> &entry) {
    if (!entry) return std::nullopt;
    return MessageMapper::toDomain(*entry);
}

// The stored poll with the voter's votes as the update has them; every other
// voter keeps what the stored poll says.
PollData votesOfOneVoter(const PollData &stored, const PollData &update, const QString &voter) {
    // Votes are compared by their digits, so a vote stored as "+49 151" belongs to the voter
    // "49151". `voter` must therefore already be reduced to digits.
    const auto isVoter = [&](const QString &vote) { return digitsOnly(vote) == voter; };
    QHash<QString, bool> chosen;
    for (const auto &option : update.options)
        chosen.insert(option.id, std::any_of(option.votes.begin(), option.votes.end(), isVoter));
    QList<PollOption> options;
    options.reserve(stored.options.size());
    // For voter 2, with A [1,2] and B [3] stored and an update of A [] and B [2], the result is A
    // [1] and B [3,2]: 2 moves, while 3 stays although the update leaves it out. An option that
    // the update does not mention falls back to `hadVote`, and one that only the update knows is
    // not added.
    for (const auto &option : stored.options) {
        const bool hadVote = std::any_of(option.votes.begin(), option.votes.end(), isVoter);
        const bool votes = chosen.value(option.id, hadVote);
        QStringList kept = option.votes;
        if (!votes) kept.removeIf(isVoter);
        else if (!hadVote) kept.append(voter);
        options.append(option.copyWith({.votes = kept}));
    }
    return stored.copyWith(std::move(options));
}

// Whether the update gives every voter but `voter` the votes `poll` holds.
bool sameVotesOfOthers(const PollData &poll, const PollData &update, const QString &voter) {
    const auto others = [&](QStringList votes) {
        votes.removeIf([&](const QString &vote) { return digitsOnly(vote) == voter; });
        return votes;
    };
    QHash<QString, QStringList> updated;
    for (const auto &option : update.options) updated.insert(option.id, others(option.votes));
    return std::all_of(poll.options.begin(), poll.options.end(), [&](const PollOption &option) {
        // An option missing from the update counts as agreeing. The lists are compared in order,
        // so the same votes in another order count as different.
        return !updated.contains(option.id) || updated.value(option.id) == others(option.votes);
    });
}

} // namespace

IncomingMessageStore::IncomingMessageStore(MessageRepositoryDependencies dependencies, Publish publish)
    : m_deps(std::move(dependencies)), m_publish(std::move(publish)) {}

QString IncomingMessageStore::myDigits() const {
    return digitsOnly(m_deps.myPhone ? m_deps.myPhone() : QString());
}

QCoro::Task<QList<std::optional<Message>>> IncomingMessageStore::store(QList<Message> messages, DeletedCopies deleted,
                                                                       bool fillPayloads, SessionUpdate sessions) {
    QStringList ids;
    ids.reserve(messages.size());
    for (const auto &message : std::as_const(messages)) ids.append(message.id);
    // `ids` and `messages` share one order, so the index given to the merge and the index of each
    // result stand for the same message. The merge decides on the row the DAO passes in, not on
    // one read earlier that could have changed since.
    MessageDao::Merge merge = [messages, deleted, fillPayloads](qsizetype index, const std::optional<MessageEntry> &row)
        -> std::optional<MessageEntryCompanion> {
        Message incoming = messages[index];
        const auto stored = toDomain(row);
        // Answering none leaves the stored row as it is and comes back as an empty slot, which is
        // logged below.
        if (stored && !IncomingProcessor::maySupersede(incoming, *stored)) return std::nullopt;
        // Only `insertIncomingMessage` asks for this. The payloads are settled from the arriving
        // ones, the text and the stored copy before the merge, so that the merge already works
        // with the final event, location and poll.
        if (fillPayloads) {
            IncomingProcessor::StructuredData payloads{incoming.eventData, incoming.locationData, incoming.pollData};
            const auto filled = IncomingProcessor::resolveStructuredData(payloads, incoming.text, stored);
            incoming.eventData = filled.event;
            incoming.locationData = filled.location;
            incoming.pollData = filled.poll;
        }
        // With `Replace`, a copy that carries the deletion marker is written as it came, so no
        // content of the stored copy survives through the merge. With `Merged`, the same text
        // takes the ordinary merge.
        const bool replace = deleted == DeletedCopies::Replace && incoming.text == deletedMessageMarker;
        const Message merged = replace ? incoming : IncomingProcessor::mergeWithLocal(incoming, stored);
        return MessageMapper::toCompanion(merged);
    };
    // `ids` is copied rather than moved because the log below still reads it.
    auto written = co_await m_deps.messageDao.mergeOpenedMessages(ids, std::move(merge), std::move(sessions));
    QList<std::optional<Message>> results;
    results.reserve(written.size());
    for (qsizetype index = 0; index < written.size(); ++index) {
        if (!written[index])
            logTagged(kTag) << "Message" << ids[index] << "dropped: its id is stored for another chat or sender";
        results.append(toDomain(written[index]));
    }
    co_return results;
}

// Keeps the session state of messages that were opened but leave no row of their own. An empty
// update does not touch the database.
QCoro::Task<void> IncomingMessageStore::storeSessionsOnly(SessionUpdate sessions) {
    if (sessions.isEmpty()) co_return;
    QList<MessageEntryCompanion> noRows;
    co_await m_deps.messageDao.insertOpenedMessages(std::move(noRows), std::move(sessions));
}

// False means that nothing was stored as a message. A reaction sent as text answers true even when
// `handleIncomingReaction` drops it.
QCoro::Task<bool> IncomingMessageStore::insertIncomingMessage(Message message, SessionUpdate sessions) {
    if (message.sender.trimmed().isEmpty()) {
        co_await storeSessionsOnly(std::move(sessions));
        co_return false;
    }
    // Tested before the room is worked out and the message stored, or the reaction would show up
    // in the chat as a message. The session state is written first, so it is kept whatever becomes
    // of the reaction.
    if (const auto reaction = IncomingProcessor::tryParseLegacyReactionText(message.text)) {
        co_await storeSessionsOnly(std::move(sessions));
        co_await handleIncomingReaction(reaction->messageId, message.sender, reaction->emoji);
        co_return true;
    }
    const QString room = IncomingProcessor::toLocalRoomId(message.roomId, message.sender, myDigits());
    if (room.isEmpty()) {
        co_await storeSessionsOnly(std::move(sessions));
        co_return false;
    }
    // Set before the member check, which tells groups from private chats by the prefix of
    // `roomId`.
    message.roomId = room;
    if (!isGroupMember(message)) {
        logTagged(kTag) << "Message" << message.id << "dropped: the sender is not a member of" << room;
        co_await storeSessionsOnly(std::move(sessions));
        co_return false;
    }
    // Taken from the arriving copy, since the choice between a read confirmation and an unread
    // count below depends on how the message arrived, not on the merged result.
    const bool arrivedRead = message.isRead;
    message.status = MessageStatus::delivered;
    message.isEdited = false;
    message.isFilePinned = false;

    QList<Message> one{message};
    auto written = co_await store(std::move(one), DeletedCopies::Merged, true, std::move(sessions));
    // A dropped message ends here: no contact is created, no confirmation sent and nothing
    // announced.
    if (!written[0]) co_return false;
    const Message merged = *written[0];

    // Waited for, so that the contact exists before its last message and unread count are set.
    co_await m_deps.contacts->ensureContactExists(room);
    // The final `false` says that the message is not the user's own; `startRecordingLastMessage`
    // works this out from the sender instead.
    detachHolding(m_deps.contacts,
                  m_deps.contacts->recordLastMessage(room, merged.text, merged.timestamp, merged.status, false), kTag);
    startMediaCaching(merged);
    // Sent only after the row is written: if the write fails, the sender is not told that the
    // message was delivered.
    m_deps.transport->sendDeliveryConfirmation(message.id, message.sender);
    qint64 unread = 0;
    if (arrivedRead) {
        m_deps.transport->sendReadConfirmation(message.id, message.sender);
    } else {
        // Counted from the stored rows instead of adding one to the old count, so a message that
        // arrives twice under one id is not counted twice.
        unread = co_await m_deps.messageDao.getUnreadCountOnce(room);
    }
    co_await m_deps.contacts->setUnreadCount(room, unread);
    m_deps.contacts->notifyContactChanged(room);
    m_publish(merged);
    co_return true;
}

QCoro::Task<bool> IncomingMessageStore::upsertFromRemote(Message message, SessionUpdate sessions) {
    QList<Message> one{message};
    auto written = co_await store(std::move(one), DeletedCopies::Replace, false, std::move(sessions));
    if (!written[0]) co_return false;
    // The media references come from the arriving message, while the last message and the
    // announcement use the merged row.
    startMediaCaching(message);
    startRecordingLastMessage(*written[0]);
    m_publish(*written[0]);
    co_return true;
}

// Answers the ids that were really stored, so the caller can tell which messages were dropped. The
// batch is announced once, by its last stored message: of three messages with the third dropped,
// the answer holds the first two ids and the second message is published.
QCoro::Task<QSet<QString>> IncomingMessageStore::upsertManyFromRemote(QList<Message> messages,
                                                                     SessionUpdate sessions) {
    QSet<QString> storedIds;
    messages.removeIf([this](const Message &message) {
        if (isGroupMember(message)) return false;
        logTagged(kTag) << "Message" << message.id << "dropped: the sender is not a member of" << message.roomId;
        return true;
    });
    // With nothing left to store, the session state still has to be written; otherwise it goes
    // along with the messages in `store`.
    if (messages.isEmpty()) {
        co_await storeSessionsOnly(std::move(sessions));
        co_return storedIds;
    }
    auto written = co_await store(messages, DeletedCopies::Replace, false, std::move(sessions));
    std::optional<Message> last;
    for (const auto &message : std::as_const(written)) {
        if (!message) continue;
        storedIds.insert(message->id);
        startMediaCaching(*message);
        // In list order: the store runs them one after another, so the last
        // one of each chat stays.
        detachHolding(m_deps.contacts,
                      m_deps.contacts->recordLastMessage(message->roomId, message->text, message->timestamp,
                                                         message->status, cleanPhoneOrRoomId(message->sender) == myDigits()),
                      kTag);
        last = message;
    }
    if (last) m_publish(*last);
    co_return storedIds;
}

QCoro::Task<void> IncomingMessageStore::cacheMediaFromRemote(MessageMediaRefs media) {
    if (!m_deps.cacheMedia) co_return;
    co_await m_deps.cacheMedia(std::move(media));
}

QCoro::Task<std::optional<Message>> IncomingMessageStore::handleIncomingReaction(QString messageId, QString sender,
                                                                              QString value) {
    // The stored message is needed first: its room decides who may react, and its content key
    // opens the value.
    auto row = co_await m_deps.messageDao.getMessageById(messageId);
    if (!row) co_return std::nullopt;
    const Message stored = MessageMapper::toDomain(*row);
    if (!isParticipant(stored, sender)) {
        logTagged(kTag) << "Reaction on" << messageId << "dropped: the sender is not in the message's chat";
        co_return std::nullopt;
    }
    // The user's own reaction from another device is stored under "me"; anyone else's is stored
    // under the sender as it arrived.
    const QString reactor = digitsOnly(sender) == myDigits() ? QStringLiteral("me") : sender;
    const QString opened = ContentCrypto::openReaction(value, contentKeyOf(stored.groupContentKey));
    auto written = co_await m_deps.messageDao.setReaction(messageId, reactor, opened);
    if (!written) co_return std::nullopt;
    Message changed = MessageMapper::toDomain(*written);
    m_publish(changed);
    co_return changed;
}

// The members of a group as last announced; while none are known for it,
// nobody can be told apart and the reaction is taken.
bool IncomingMessageStore::isParticipant(const Message &message, const QString &sender) const {
    const QString digits = digitsOnly(sender);
    if (!digits.isEmpty() && digits == myDigits()) return true;
    // The room id of a private chat is the partner's digits, so only the partner passes here; the
    // user's own number has already passed above.
    if (!message.roomId.startsWith(kGroupPrefix)) return !digits.isEmpty() && digits == message.roomId;
    // Without the callback the list is empty, which is treated like a group whose members are not
    // known.
    const QStringList members = m_deps.groupMembers ? m_deps.groupMembers(message.roomId) : QStringList();
    if (members.isEmpty()) return true;
    for (const auto &member : members)
        if (digitsOnly(member) == digits) return !digits.isEmpty();
    return false;
}

bool IncomingMessageStore::isGroupMember(const Message &message) const {
    return !message.roomId.startsWith(kGroupPrefix) || isParticipant(message, message.sender);
}

QCoro::Task<void> IncomingMessageStore::handleIncomingEdit(QString messageId, QString newText) {
    auto written = co_await m_deps.messageDao.editText(messageId, newText);
    // When the edit answers no row, nothing is announced.
    if (written) m_publish(MessageMapper::toDomain(*written));
}

QCoro::Task<void> IncomingMessageStore::handleIncomingPin(QString messageId, bool isPinned) {
    co_await m_deps.messageDao.updateMessagePin(messageId, isPinned);
    co_await readBackAndPublish(messageId);
}

// A message without a poll takes the whole update as its first poll. One that has a poll takes
// only votes: those of the named sender, or the update's votes as a whole when `sender` is empty.
QCoro::Task<void> IncomingMessageStore::handleIncomingPollUpdate(QString messageId, PollData poll, QString sender) {
    auto row = co_await m_deps.messageDao.getMessageById(messageId);
    if (!row) co_return;
    const Message stored = MessageMapper::toDomain(*row);
    const QString voter = digitsOnly(sender);
    const auto dropped = [&](const char *why) { logTagged(kTag) << "Poll update of" << messageId << "dropped:" << why; };
    // A first poll must not land on a message that already carries content of another kind.
    if (!stored.pollData && !IncomingProcessor::mayTakeFirstPoll(stored)) {
        dropped("the message carries other content");
        co_return;
    }
    // When a sender is named, only the author of the message may give it its first poll. The test
    // for an empty `voter` keeps two senders without digits from passing as equal.
    if (!stored.pollData && !sender.isEmpty() && (voter.isEmpty() || voter != digitsOnly(stored.sender))) {
        dropped("it does not come from the message's sender");
        co_return;
    }
    PollData toStore;
    if (!stored.pollData) {
        // A first poll is opened with the content key of the stored message, which is why the row
        // is read before anything else.
        toStore = ContentCrypto::openPoll(poll, contentKeyOf(stored.groupContentKey));
    } else if (sender.isEmpty()) {
        toStore = ContentCrypto::applyVotes(*stored.pollData, poll);
    } else {
        toStore = votesOfOneVoter(*stored.pollData, poll, voter);
        // Decides only whether to log: `toStore` already holds nothing of the update but the
        // sender's own votes.
        if (!sameVotesOfOthers(toStore, poll, voter))
            logTagged(kTag) << "Poll update of" << messageId
                            << "kept to its sender's votes: the votes it gave others were dropped";
    }
    // Opened here, its texts are measured here.
    try {
        // Checked before the write, so a poll outside the bounds leaves the stored row unchanged.
        // Only a `FormatException` is turned into a drop; other exceptions reach the caller.
        toStore.checkBounds();
    } catch (const FormatException &error) {
        logTagged(kTag) << "Poll update of" << messageId << "dropped:" << describeFailure(error);
        co_return;
    }
    co_await m_deps.messageDao.updatePollData(messageId, std::move(toStore));
    co_await readBackAndPublish(messageId);
}

QCoro::Task<void> IncomingMessageStore::deleteMessageLocal(QString messageId) {
    co_await m_deps.messageDao.markAsDeleted(messageId);
    // The eviction runs on its own, so the announcement does not wait for the cached media to be
    // removed.
    if (m_deps.mediaCache) detachHolding(m_deps.mediaCache, m_deps.mediaCache->evictForMessage(messageId), kTag);
    co_await readBackAndPublish(messageId);
}

QCoro::Task<void> IncomingMessageStore::markMessagesAsRead(QString roomId) {
    const QString room = cleanPhoneOrRoomId(roomId);
    if (room.isEmpty()) co_return;
    // Looked up before the marking but confirmed last, so a failed write sends no confirmation.
    // One confirmation goes out for the whole chat, addressed to the sender of this newest
    // message.
    auto newest = co_await m_deps.messageDao.getLastMessageFromPartner(room, myDigits());
    co_await m_deps.messageDao.markMessagesAsRead(room);
    co_await m_deps.contacts->setUnreadCount(room, 0);
    m_deps.contacts->notifyContactChanged(room);
    if (newest) m_deps.transport->sendReadConfirmation(newest->id, newest->sender);
}

// Reads the row after the change, so the announcement carries the whole message and not just the
// changed column. An id that is not stored announces nothing.
QCoro::Task<void> IncomingMessageStore::readBackAndPublish(QString messageId) {
    auto row = co_await m_deps.messageDao.getMessageById(messageId);
    if (row) m_publish(MessageMapper::toDomain(*row));
}

// Does not wait for the media, so storing and announcing go on meanwhile; `cacheMediaFromRemote`
// waits for the same callback.
void IncomingMessageStore::startMediaCaching(const Message &message) {
    if (m_deps.cacheMedia) detach(m_deps.cacheMedia(MessageMediaRefs::of(message)), kTag);
}

void IncomingMessageStore::startRecordingLastMessage(const Message &message) {
    // Messages from the user's other devices also come through here, so whether one is the user's
    // own is read from its sender.
    const bool isMine = cleanPhoneOrRoomId(message.sender) == myDigits();
    detachHolding(m_deps.contacts,
                  m_deps.contacts->recordLastMessage(message.roomId, message.text, message.timestamp, message.status,
                                                     isMine),
                  kTag);
}

} // namespace velorin
