/*
 * Binds the message DAO to one chat: most reads pass the normalised room id along with the
 * caller's cursor, position or limit, await the rows and map them to domain messages in the order
 * the DAO gave them. Lookups by message id carry no room, so byIds filters its rows afterwards,
 * while byId takes whatever row has that id. The search calls and the change signal are handed to
 * the DAO without any mapping. The object holds only a reference to the DAO, which must outlive
 * it, and the room id.
 */
#include "data/repository/room_message_queries.h"

#include "core/phone_utils.h"
#include "data/local/daos/message_dao.h"
#include "data/repository/message_mapper.h"

namespace velorin {

namespace {

QList<Message> toDomain(const QList<MessageEntry> &entries) {
    QList<Message> messages;
    messages.reserve(entries.size());
    for (const auto &entry : entries) messages.append(MessageMapper::toDomain(entry));
    return messages;
}

} // namespace

// Normalised once, so that the id given to the DAO and the comparison in byIds use the same form;
// an id in another form would compare unequal to a row's chatId.
RoomMessageQueries::RoomMessageQueries(MessageDao &dao, const QString &roomId)
    : m_dao(dao), m_roomId(cleanPhoneOrRoomId(roomId)) {}

// Messages stamped in the same millisecond share the first part of the cursor, so the id is needed
// to tell their places apart.
MessageCursor RoomMessageQueries::cursorOf(const Message &message) {
    return {message.timestamp.toMSecsSinceEpoch(), message.id};
}

QCoro::Task<QList<Message>> RoomMessageQueries::pageBefore(std::optional<MessageCursor> before, int limit) const {
    // The members are read for this call, before the coroutine suspends. Afterwards only the local
    // rows and a free function are used; keep it so, since the object may be gone by then.
    auto rows = co_await m_dao.getPageBefore(m_roomId, std::move(before), limit);
    co_return toDomain(rows);
}

QCoro::Task<QList<Message>> RoomMessageQueries::pageAfter(MessageCursor after, int limit) const {
    auto rows = co_await m_dao.getPageAfter(m_roomId, std::move(after), limit);
    co_return toDomain(rows);
}

QCoro::Task<QList<Message>> RoomMessageQueries::range(MessageCursor from, std::optional<MessageCursor> to,
                                                      int limit) const {
    auto rows = co_await m_dao.getRange(m_roomId, std::move(from), std::move(to), limit);
    co_return toDomain(rows);
}

QCoro::Task<QList<Message>> RoomMessageQueries::pageAt(qint64 fromNewest, int limit) const {
    auto rows = co_await m_dao.getPageAt(m_roomId, fromNewest, limit);
    co_return toDomain(rows);
}

QCoro::Task<QList<Message>> RoomMessageQueries::pageAround(QString messageId, int limit) const {
    auto rows = co_await m_dao.getPageAround(m_roomId, std::move(messageId), limit);
    co_return toDomain(rows);
}

QCoro::Task<qint64> RoomMessageQueries::count() const {
    auto count = co_await m_dao.countMessages(m_roomId);
    co_return count;
}

// The count comes from the caller and is not taken again here, so a stale one goes into the
// estimate as it is.
QCoro::Task<std::optional<qint64>> RoomMessageQueries::indexFromNewest(QString messageId, qint64 chatCount) const {
    auto index = co_await m_dao.estimateNewerThan(m_roomId, std::move(messageId), chatCount);
    co_return index;
}

QCoro::Task<std::optional<Message>> RoomMessageQueries::byId(QString messageId) const {
    auto row = co_await m_dao.getMessageById(std::move(messageId));
    // An unknown id must end here, because dereferencing the empty optional below would be
    // undefined.
    if (!row) co_return std::nullopt;
    co_return MessageMapper::toDomain(*row);
}

QCoro::Task<QList<Message>> RoomMessageQueries::byIds(QStringList ids) const {
    // The queries may be gone when the rows arrive.
    const QString roomId = m_roomId;
    auto rows = co_await m_dao.getMessagesByIds(std::move(ids));
    // The lookup knows no room, so rows of other chats can be among the answers. With ids a, b and
    // c, where b belongs to another chat, a and c remain in the order they arrived.
    QList<Message> messages;
    for (const auto &row : rows)
        if (row.chatId == roomId) messages.append(MessageMapper::toDomain(row));
    co_return messages;
}

QCoro::Task<QList<Message>> RoomMessageQueries::pinned() const {
    auto rows = co_await m_dao.getPinnedMessages(m_roomId);
    co_return toDomain(rows);
}

QCoro::Task<std::optional<MessageSearchStep>> RoomMessageQueries::searchIds(QString query,
                                                                            std::function<bool()> isWanted) const {
    return m_dao.searchMessageIds(m_roomId, std::move(query), std::move(isWanted));
}

// The room id is not passed: the step depends on `from` alone, so the caller must hand in a place
// that belongs to this chat.
QCoro::Task<std::optional<MessageSearchStep>> RoomMessageQueries::searchIdsOn(QString query, MessageSearchPlace from,
                                                                              std::function<bool()> isWanted) const {
    return m_dao.searchMessageIdsOn(std::move(query), from, std::move(isWanted));
}

QCoro::Task<void> RoomMessageQueries::prepareSearch() const {
    return m_dao.prepareSearch(m_roomId);
}

QCoro::Task<void> RoomMessageQueries::endSearch() const {
    return m_dao.endSearch();
}

QCoro::Task<QList<Message>> RoomMessageQueries::photosAndVideosBefore(std::optional<MessageCursor> before,
                                                                       int limit) const {
    auto rows = co_await m_dao.getPhotoAndVideoPage(m_roomId, std::move(before), limit);
    co_return toDomain(rows);
}

// Its pages run oldest first while those of photosAndVideosBefore run newest first, so joining the
// two means reversing one of them.
QCoro::Task<QList<Message>> RoomMessageQueries::photosAndVideosAfter(MessageCursor after, int limit) const {
    auto rows = co_await m_dao.getPhotoAndVideoPageAfter(m_roomId, std::move(after), limit);
    co_return toDomain(rows);
}

QCoro::Task<QList<Message>> RoomMessageQueries::files() const {
    auto rows = co_await m_dao.getFileMessages(m_roomId);
    co_return toDomain(rows);
}

// The DAO gets the context and the callback but not this object, so the callback must not count on
// this object being alive.
QMetaObject::Connection RoomMessageQueries::onChanged(QObject *context, std::function<void()> onChange) const {
    return m_dao.onChatChanged(context, m_roomId, std::move(onChange));
}

} // namespace velorin
