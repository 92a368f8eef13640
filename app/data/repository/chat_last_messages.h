#pragma once

#include "models/message.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin {

class DatabaseJobRunner;
class MessageDao;
class TableChanges;

// The newest stored message of every chat a list follows, for the chat
// list's second lines. Following new chats reads them all in one job; a
// write then rereads only the chats it touched, in one job, so an incoming
// message costs one read however long the list is. A write that names no
// chat rereads every followed chat, again in one job.
class ChatLastMessages : public QObject {
    Q_OBJECT
public:
    explicit ChatLastMessages(DatabaseJobRunner &database, QObject *parent = nullptr);
    ~ChatLastMessages() override;

    // Starts following the rooms (phones or group ids) not followed yet.
    void follow(const QStringList &roomIds);
    // Makes room for following that many rooms: a long list scrolled
    // through follows a chat more with each row shown, and tables grown
    // meanwhile would stall the frame in which each of them doubles.
    void reserve(qsizetype rooms);
    bool follows(const QString &roomId) const { return m_chatOfRoom.contains(roomId); }
    // None while the room has no message or has not been read yet.
    const Message *lastMessageOf(const QString &roomId) const;

Q_SIGNALS:
    // Rooms, as they were given to `follow`, whose newest message was read.
    void changed(const QStringList &roomIds);

private:
    void tablesChanged(const TableChanges &changes);
    QCoro::Task<void> read(QStringList chatIds);

    std::unique_ptr<MessageDao> m_dao;
    // The room as followed, by the chat id its messages are stored under.
    QHash<QString, QString> m_rooms;
    QHash<QString, QString> m_chatOfRoom;
    QHash<QString, Message> m_messages;
};

} // namespace velorin
