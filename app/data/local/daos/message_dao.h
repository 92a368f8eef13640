#pragma once

#include "data/local/daos/message_cursor.h"
#include "data/local/daos/message_search_step.h"
#include "data/local/tables/message_table.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Clock;
class DatabaseJobRunner;

// A message's id and chat: what a list of the whole history is made of.
struct MessageKey {
    QString id;
    QString chatId;

    friend bool operator==(const MessageKey &, const MessageKey &) = default;
};
class SessionUpdate;
template <typename T>
class LiveQuery;
class MessageSearchIndex;
class ChatMessageCounts;

// Every statement on the messages table. Keeps no state but the texts held
// for the search of one chat and the counts of the chats counted; failures
// reach the caller. A write wakes the watched queries of the chats it touched only.
class MessageDao {
public:
    // How many texts one job reads for the search of a chat: a job of the
    // worker should leave it free again within a few milliseconds.
    static constexpr int kSearchPageRows = 2048;

    // `clock` stamps the session rows written with opened messages.
    MessageDao(DatabaseJobRunner &database, std::shared_ptr<const Clock> clock,
               int searchPageRows = kSearchPageRows);
    ~MessageDao();

    // Inserts the record, or sets exactly its present columns on the stored
    // row of the same id. Answers the row number written.
    QCoro::Task<qint64> insertMessage(MessageEntryCompanion record);
    // All records in one transaction, or none.
    QCoro::Task<void> insertMessages(QList<MessageEntryCompanion> records);
    // Messages that were just opened, inserted as `insertMessages` does, and
    // the session state opening them produced, in one transaction: both
    // become durable or neither does.
    QCoro::Task<void> insertOpenedMessages(QList<MessageEntryCompanion> records, SessionUpdate sessions);
    // What a merge writes for the message of `index`, given the row stored
    // under its id (none for a new message): the record to insert or update
    // with, or none to leave the row alone. Runs on the database worker
    // inside the write, so it must own copies of what it reads.
    using Merge = std::function<std::optional<MessageEntryCompanion>(qsizetype index,
                                                                     const std::optional<MessageEntry> &stored)>;
    // Reads, merges and writes each of `ids` and writes `sessions`, all in one
    // transaction, so nothing written in between is overwritten with what
    // was read before it. Answers, per id, the row as written, or none where
    // the merge left it alone.
    QCoro::Task<QList<std::optional<MessageEntry>>> mergeOpenedMessages(QStringList ids, Merge merge,
                                                                       SessionUpdate sessions);
    // Replaces every column of the stored row; false when the id is unknown.
    QCoro::Task<bool> updateMessage(MessageEntry entry);
    // Pending and failed are always written; any other status only over one
    // of lower rank, compared in the same statement. Answers the row as
    // written, or none when nothing was written.
    QCoro::Task<std::optional<MessageEntry>> updateStatus(QString messageId, MessageStatus status);
    // The text with the edited flag, when it differs from the stored one.
    // Answers the row as written; none when nothing was written.
    QCoro::Task<std::optional<MessageEntry>> editText(QString messageId, QString text);
    QCoro::Task<int> markMessagesAsRead(QString chatId);
    // Keeps chat, sender, time, status, flags, reactions and keys; clears the
    // content, media, reply, payloads and file.
    QCoro::Task<void> markAsDeleted(QString messageId);
    QCoro::Task<int> updateContentKey(QString messageId, std::optional<QString> key);
    QCoro::Task<int> updateMessagePin(QString messageId, bool pinned);
    QCoro::Task<int> updateFilePin(QString messageId, bool pinned);
    QCoro::Task<int> updatePollData(QString messageId, std::optional<PollData> poll);
    // The user's own changes to one message. Each is one job that reads the
    // row and writes only its own columns, so that a status report or a
    // remote change stored meanwhile is kept; each answers the row as it is
    // afterwards, none when the id is unknown. `setReaction` sets one
    // reactor's value and leaves the other reactions as they are stored.
    QCoro::Task<std::optional<MessageEntry>> setReaction(QString messageId, QString reactor, QString value);
    QCoro::Task<std::optional<MessageEntry>> updateText(QString messageId, QString text, bool edited);
    // `PollData::toggleVote` on the stored poll; a row without a poll is
    // answered as it is.
    QCoro::Task<std::optional<MessageEntry>> toggleVote(QString messageId, QString voterId, QString optionId);
    QCoro::Task<int> deleteMessagesByChatId(QString chatId);
    QCoro::Task<int> deleteAllMessages();

    QCoro::Task<std::optional<MessageEntry>> getMessageById(QString messageId);
    // Oldest first.
    QCoro::Task<QList<MessageEntry>> getMessagesOnce(QString chatId);
    std::unique_ptr<LiveQuery<QList<MessageEntry>>> getMessagesFlow(QString chatId);
    // The newest `count` messages of the chat, oldest first: the page a
    // conversation shows, read from the index without touching the rest of
    // the chat. A screen that scrolls back watches a larger count.
    std::unique_ptr<LiveQuery<QList<MessageEntry>>> watchNewestMessages(QString chatId, int count);
    QCoro::Task<QList<MessageEntry>> getAllMessages();
    // Reads of the whole history for the sync, each in jobs of a few
    // thousand rows, so that the worker answers other statements in between
    // and the cost grows with the rows, not faster. The key of every
    // message, in `getAllMessages` order.
    QCoro::Task<QList<MessageKey>> getAllMessageKeys();
    // Of `ids`, those no stored message has, in their order, each once.
    QCoro::Task<QStringList> getUnknownIds(QStringList ids);
    // Those of `ids` that name stored messages, in `getAllMessages` order.
    QCoro::Task<QStringList> getStoredIdsOldestFirst(QStringList ids);
    // The stored messages of `ids`, in that order; unknown ids are left out.
    QCoro::Task<QList<MessageEntry>> getMessagesByIds(QStringList ids);
    QCoro::Task<std::optional<MessageEntry>> getLastMessage(QString chatId);
    // The newest message of each chat that has one, all in one job (one
    // indexed look-up per chat): a list of thousands of chats waits for one
    // turn of the worker, not for thousands.
    QCoro::Task<QList<MessageEntry>> getLastMessages(QStringList chatIds);
    std::unique_ptr<LiveQuery<std::optional<MessageEntry>>> watchLastMessage(QString chatId);
    // The newest message of the chat not sent by `ownPhone`.
    QCoro::Task<std::optional<MessageEntry>> getLastMessageFromPartner(QString chatId, QString ownPhone);
    // Messages still pending, in no set order.
    QCoro::Task<QList<MessageEntry>> getMessagesByStatus();
    QCoro::Task<QList<MessageEntry>> getAllMessagesWithMedia();
    // The count the database keeps with the chat: never a count of the rows.
    QCoro::Task<qint64> getUnreadCountOnce(QString chatId);
    QCoro::Task<QStringList> getAllDeletedMessageIds();
    // Messages of the chat whose text matches LIKE '%text%' (the text's own
    // wildcards keep their meaning; ASCII letters match in either case).
    QCoro::Task<QList<MessageEntry>> searchMessages(QString chatId, QString text);
    // The search typed into a chat, in steps: the ids of the messages
    // `searchMessages` finds, newest first, from the chat's texts held on the
    // worker. The texts are read newest first, a page per job, once, and
    // again only after a write to the chat, so an answer never waits for the
    // whole chat to be read. The first step matches the texts held (reading
    // the first page when none is), and says where the next goes on while
    // older texts are left; each later step matches the texts read since (a
    // page more when none is). A step begun after a write to the chat starts
    // a new read; a later step of a search goes on in the read it began in.
    // None, and no search, when `isWanted` says no as the worker comes to it:
    // a query typed over while it waited is not worth a turn of the worker.
    // `isWanted` runs on the worker thread.
    QCoro::Task<std::optional<MessageSearchStep>> searchMessageIds(QString chatId, QString text,
                                                                   std::function<bool()> isWanted);
    // None too when the read the search began in is no longer held.
    QCoro::Task<std::optional<MessageSearchStep>> searchMessageIdsOn(QString text, MessageSearchPlace from,
                                                                     std::function<bool()> isWanted);
    // Reads the chat's texts ahead of the first search of it, a page per
    // job, so searches are answered between the pages.
    QCoro::Task<void> prepareSearch(QString chatId);
    // Lets the texts held for searches go.
    QCoro::Task<void> endSearch();

    // Pages of one chat in its order (see `MessageCursor`), for screens that
    // never hold a whole chat. Each answers oldest first.
    // The `limit` messages just before `before` (the newest when none).
    QCoro::Task<QList<MessageEntry>> getPageBefore(QString chatId, std::optional<MessageCursor> before, int limit);
    // The `limit` messages just after `after`.
    QCoro::Task<QList<MessageEntry>> getPageAfter(QString chatId, MessageCursor after, int limit);
    // The messages from `from` on (inclusive) up to `to` (inclusive; to the
    // newest when none), at most `limit` of them counted from `from`.
    QCoro::Task<QList<MessageEntry>> getRange(QString chatId, MessageCursor from, std::optional<MessageCursor> to,
                                              int limit);
    // `limit` messages whose newest is the one `fromNewest` places before
    // the newest of the chat (0: the newest). The place is stepped to in
    // the (chat, time) index, and the page read by key from it: no message
    // newer than the page is read. When the chat was counted
    // (`countMessages`) and not written since, a place in its older half is
    // stepped to from the oldest end.
    QCoro::Task<QList<MessageEntry>> getPageAt(QString chatId, qint64 fromNewest, int limit);
    // `limit` messages around the one of `messageId`: up to half of them
    // newer, the rest that message and older ones, fewer only where the
    // chat ends. Read by key from its place, so the cost does not grow with
    // its distance from the newest. Empty when the chat holds no such
    // message.
    QCoro::Task<QList<MessageEntry>> getPageAround(QString chatId, QString messageId, int limit);
    // Kept for the reads that step through the chat until it is written.
    QCoro::Task<qint64> countMessages(QString chatId);
    // How many messages of the chat (`chatCount` of them) are newer than that
    // one; none when the chat holds no such message. Exact up to
    // `kExactlyCountedNewer`; beyond, estimated from the message's time
    // between the chat's oldest and newest, so a message far back costs no
    // more than a near one.
    static constexpr qint64 kExactlyCountedNewer = 1000;
    QCoro::Task<std::optional<qint64>> estimateNewerThan(QString chatId, QString messageId, qint64 chatCount);
    // Oldest first.
    QCoro::Task<QList<MessageEntry>> getPinnedMessages(QString chatId);
    // Messages with a photo or a video, a page at a time: the `limit` newest
    // of them strictly before `before` in the chat's order (from the newest
    // when none), newest first, each page sought in their own index.
    QCoro::Task<QList<MessageEntry>> getPhotoAndVideoPage(QString chatId, std::optional<MessageCursor> before, int limit);
    // The `limit` oldest of them strictly after `after`, oldest first.
    QCoro::Task<QList<MessageEntry>> getPhotoAndVideoPageAfter(QString chatId, MessageCursor after, int limit);
    // Messages with a file, newest first.
    QCoro::Task<QList<MessageEntry>> getFileMessages(QString chatId);
    // Calls `onChange` on the UI thread after every write that touched the
    // chat's messages, while `context` lives.
    QMetaObject::Connection onChatChanged(QObject *context, QString chatId, std::function<void()> onChange);

private:
    QCoro::Task<QList<MessageEntry>> select(QString where, SqlValues bindings, QString tail);
    QCoro::Task<std::optional<MessageEntry>> selectFirst(QString where, SqlValues bindings, QString tail);
    QCoro::Task<int> updateById(QString messageId, SqlColumnValues values);
    std::unique_ptr<LiveQuery<QList<MessageEntry>>> watchChat(QString chatId, QString tail, bool reversed);

    DatabaseJobRunner &m_database;
    std::shared_ptr<const Clock> m_clock;
    // Touched by the worker's jobs only, which keep it alive.
    std::shared_ptr<MessageSearchIndex> m_searchIndex;
    std::shared_ptr<ChatMessageCounts> m_counts;
};

} // namespace velorin
