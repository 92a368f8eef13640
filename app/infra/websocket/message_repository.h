#pragma once

#include "core/crypto/session_update.h"
#include "models/message_media_refs.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

struct Message;
class MessageStatus;
struct PollData;

// Through this the transport and the screens change and watch the stored
// messages. Database failures reach the caller; each operation completes when
// its work is stored.
//
// The calls that store arriving messages take `sessions`, the ratchet state
// that opening those messages produced. It is written in the same database
// transaction as the rows (`CryptoSessionDao::writeUpdate`), also when the
// call ends up storing no row, and is dropped with them when the call fails,
// so a message whose store failed opens again when it is delivered again.
class MessageRepository {
public:
    virtual ~MessageRepository() = default;

    // One message that arrived from another account. Its status, edited and
    // file-pinned flags are not read: it is stored as delivered, merged with a
    // stored row of the same id, keeping that row's poll, event and location
    // when the message brings none. A sender that is blank does nothing; a
    // legacy "[REACTION:<emoji>] <message id>" text is applied as a reaction
    // instead of being stored. The room's contact is created when missing and
    // its last message recorded, media caching starts without waiting, the
    // delivery acknowledgement is sent, and a message that arrives read also
    // sends the read acknowledgement and clears the room's unread count (else
    // the unread count is recounted). The contact change is announced and the
    // message emitted. A message whose id is stored for another chat or
    // another sender, or a group message from a sender outside the group's
    // known members, is dropped: nothing of it is stored or acknowledged.
    // Answers whether the message was taken (stored, or applied as a
    // reaction) rather than dropped.
    virtual QCoro::Task<bool> insertIncomingMessage(Message message, SessionUpdate sessions) = 0;

    // A message the own account sent from another device. Unless its text is
    // the deleted-message text it is merged with the stored row; it is stored,
    // its media caching starts without waiting, the chat's last message is
    // recorded (as the user's own when the sender's digits are the own
    // digits) and it is emitted. No acknowledgement is sent. An id stored for
    // another chat or sender is left alone, as for `insertIncomingMessage`.
    // Answers whether it was stored.
    virtual QCoro::Task<bool> upsertFromRemote(Message message, SessionUpdate sessions) = 0;

    // History: each merged with its stored row as `upsertFromRemote` does, all
    // stored in one batch (group messages from outside the group's known
    // members left out); media caching starts and the contacts' last
    // messages are touched per message; only the last one is emitted. An
    // empty list stores no row. Answers the ids of the messages stored.
    virtual QCoro::Task<QSet<QString>> upsertManyFromRemote(QList<Message> messages, SessionUpdate sessions) = 0;

    // Downloads and caches the media, opening them with the content key when
    // one is given.
    virtual QCoro::Task<void> cacheMediaFromRemote(MessageMediaRefs media) = 0;

    // Unknown id: nothing. Pending and failed are always written; any other
    // status only when it ranks above the stored one. Refreshes the contact's
    // last-message status when it is the chat's last message; emits it.
    virtual QCoro::Task<void> updateMessageStatus(QString messageId, MessageStatus status) = 0;

    // Unknown id or unchanged text: nothing; else the text is stored with the
    // edited flag set and the message emitted.
    virtual QCoro::Task<void> handleIncomingEdit(QString messageId, QString newText) = 0;

    // Unknown id, or a sender outside the message's chat: nothing. The
    // reaction is stored under "me" when the sender's digits are the own
    // digits, else under the sender as given, its value opened with the
    // message's content key when it opens.
    virtual QCoro::Task<void> handleIncomingReaction(QString messageId, QString sender, QString value) = 0;

    // Stores the pin flag of a stored message and emits it; unknown id: nothing.
    virtual QCoro::Task<void> handleIncomingPin(QString messageId, bool isPinned) = 0;

    // A message without a poll takes the incoming one, opened with the
    // message's content key; otherwise the incoming votes are applied to the
    // stored poll. `sender` is who the update names as its author: empty for
    // the server's own count, which is taken whole; a named sender may give
    // a poll only to a message of its own and change only its own votes
    // (the own account's devices change the user's).
    virtual QCoro::Task<void> handleIncomingPollUpdate(QString messageId, PollData poll, QString sender) = 0;

    virtual QCoro::Task<std::optional<Message>> getMessageById(QString messageId) = 0;

    // Marks the message deleted (deleted-message text, media cleared), evicts
    // its cached media and emits it when it still exists.
    virtual QCoro::Task<void> deleteMessageLocal(QString messageId) = 0;

    // `roomId`: a "group_" id as it is, anything else reduced to digits.
    // Evicts the room's cached media, deletes its messages, sets its unread
    // count to 0 and its last message to the empty text at the epoch. A
    // cached file that cannot be deleted is logged and ends nothing.
    virtual QCoro::Task<void> deleteMessagesForContact(QString roomId) = 0;

    // Starts sending every pending message again without waiting, then starts
    // the replay of the pending actions.
    virtual QCoro::Task<void> resendPendingMessages() = 0;

    // Replays every stored pending action, removing each once its frame
    // reached the socket.
    virtual QCoro::Task<void> resendPendingActions() = 0;

    // All messages, unread counts, the chat list's last-message texts and
    // statuses, cached media, queued actions, media sends and the sync
    // bookkeeping's preferences ("lastSeqMapJson", "lastMessageTimestamp",
    // "notifiedMessageIds") removed; the contacts stay. A cached file that
    // cannot be deleted ends nothing: the answer names every one that stayed.
    virtual QCoro::Task<QStringList> nukeAllMessagesAndMedia() = 0;

    // In this order, each awaited: everything `nukeAllMessagesAndMedia` removes;
    // the preferences "phone", "name", "profilePhoto" and "fcmToken"; every
    // ratchet session and own prekey; the identity key pair. Answers the
    // cached files that could not be deleted.
    virtual QCoro::Task<QStringList> logout() = 0;
};

} // namespace velorin
