#pragma once

#include "data/local/daos/message_cursor.h"
#include "data/local/daos/message_search_step.h"
#include "models/message.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QObject;

namespace velorin {

class MessageDao;

// The reads a conversation makes of one chat without ever holding all of
// it: pages in the chat's order, counts, the place of a message, the pinned
// and the photo and video messages, and the change signal of its rows. Each
// read is one job on the database worker. The room id is normalised as the
// repository stores it.
class RoomMessageQueries {
public:
    RoomMessageQueries(MessageDao &dao, const QString &roomId);

    const QString &roomId() const { return m_roomId; }
    static MessageCursor cursorOf(const Message &message);

    // Oldest first, each; see `MessageDao`.
    QCoro::Task<QList<Message>> pageBefore(std::optional<MessageCursor> before, int limit) const;
    QCoro::Task<QList<Message>> pageAfter(MessageCursor after, int limit) const;
    QCoro::Task<QList<Message>> range(MessageCursor from, std::optional<MessageCursor> to, int limit) const;
    QCoro::Task<QList<Message>> pageAt(qint64 fromNewest, int limit) const;
    QCoro::Task<QList<Message>> pageAround(QString messageId, int limit) const;
    QCoro::Task<qint64> count() const;
    // Messages newer than that one (its place counted from the newest, 0
    // being the newest) of the chat's `chatCount`, estimated far from the
    // newest; none when it is not in this chat.
    QCoro::Task<std::optional<qint64>> indexFromNewest(QString messageId, qint64 chatCount) const;
    // Any chat's message of that id (a quote may name one not loaded).
    QCoro::Task<std::optional<Message>> byId(QString messageId) const;
    // This chat's messages of `ids`, in that order; ids of no message of
    // this chat are left out.
    QCoro::Task<QList<Message>> byIds(QStringList ids) const;
    QCoro::Task<QList<Message>> pinned() const;
    // The chat's photos and videos a page at a time: the `limit` newest
    // strictly before `before` (from the newest when none), newest first.
    QCoro::Task<QList<Message>> photosAndVideosBefore(std::optional<MessageCursor> before, int limit) const;
    // The `limit` oldest strictly after `after`, oldest first.
    QCoro::Task<QList<Message>> photosAndVideosAfter(MessageCursor after, int limit) const;
    // Newest first.
    QCoro::Task<QList<Message>> files() const;
    // The search typed into the chat, in steps: the ids of the messages
    // whose text holds `query` as the repository's search matches it, newest
    // first, each step's older than the step's before, the first from the
    // newest texts while older ones are still being read; none when
    // `isWanted` (asked on the database worker) says the query was typed
    // over before its turn. See `MessageDao::searchMessageIds`.
    QCoro::Task<std::optional<MessageSearchStep>> searchIds(QString query, std::function<bool()> isWanted) const;
    QCoro::Task<std::optional<MessageSearchStep>> searchIdsOn(QString query, MessageSearchPlace from,
                                                              std::function<bool()> isWanted) const;
    // Reads the chat's texts ahead of the first search, and lets them go.
    QCoro::Task<void> prepareSearch() const;
    QCoro::Task<void> endSearch() const;

    // After every stored change of this chat's messages, while `context` lives.
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> onChange) const;

private:
    MessageDao &m_dao;
    QString m_roomId;
};

} // namespace velorin
