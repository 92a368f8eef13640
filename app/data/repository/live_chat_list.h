#pragma once

#include "models/chat_list_place.h"
#include "models/contact.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velorin {

class ContactDao;
class DatabaseJobRunner;
class TableChanges;

// What one write did to the chat list.
struct ChatListChange {
    // The list was read whole: its listeners take it as new.
    bool whole = false;
    // Rows that joined or may show something new, each at its place on the
    // list as it stands now.
    QList<SharedContact> placed;
    // Chats that left the list.
    QStringList removed;
};

// The main chat list (chats neither archived nor blocked, newest first)
// kept current by reading only what a write touched: a write to one chat
// rereads that chat's row and moves it to its place, so an incoming message
// costs the same however long the list is. A write that names no chat reads
// the whole list again. Starts reading when first listened to, with the
// first screenful of rows before the rest; rows whose own columns did not
// change keep their place.
class LiveChatList : public QObject {
    Q_OBJECT
public:
    // The rows read before the rest: more than any screen shows.
    static constexpr int kFirstScreenRows = 50;
    // Who takes the first screenful of rows before the whole list.
    enum class FirstScreen { skip, take };

    LiveChatList(DatabaseJobRunner &database, ContactDao &dao, QObject *parent = nullptr);
    ~LiveChatList() override;

    // In order; null before the first read; only the first screenful of
    // rows while the rest is being read.
    const QList<SharedContact> *value() const { return m_read ? &m_rows : nullptr; }
    // The whole list has been read, not only its first screenful.
    bool isComplete() const { return m_complete; }
    // The place of a chat on the list; null when it is not on it.
    const ChatListPlace *placeOf(const QString &phone) const;
    const Contact *find(const QString &phone) const;

    // Calls `onChange` with the whole list as soon as there is one, then with
    // each change; `onError` with the message of a failed read (the list
    // stays live and reads whole at the next write). With
    // `FirstScreen::take` the first screenful of rows comes as a whole list
    // before the whole list does (a screen shows it at once). Ends when
    // `context` is destroyed or the connection is disconnected.
    QMetaObject::Connection listenChanges(QObject *context, std::function<void(const ChatListChange &)> onChange,
                                          std::function<void(const QString &)> onError = {},
                                          FirstScreen firstScreen = FirstScreen::skip);
    // As `listenChanges`, with the whole list each time.
    QMetaObject::Connection listen(QObject *context, std::function<void(const QList<SharedContact> &)> onValue,
                                   std::function<void(const QString &)> onError = {});

Q_SIGNALS:
    // A read finished or failed; listeners take what it changed.
    void resultReady();

private:
    QCoro::Task<void> start();
    void tablesChanged(const TableChanges &changes);
    // Reads the first `limit` rows, or all of them.
    QCoro::Task<void> readWhole(std::optional<int> limit = std::nullopt);
    QCoro::Task<void> readRows(QStringList phones);
    void fail(std::exception_ptr error);
    // Puts the chat at `place`: where it stood before, it moves there.
    void put(const SharedContact &contact, const ChatListPlace &place);
    // The row index of a chat on the list, by its place; -1 when absent.
    int indexOf(const ChatListPlace &place) const;
    int insertionIndex(const ChatListPlace &place) const;

    DatabaseJobRunner &m_database;
    ContactDao &m_dao;
    QList<SharedContact> m_rows;
    QHash<QString, ChatListPlace> m_places;
    // What the read being told changed.
    ChatListChange m_change;
    std::optional<QString> m_error;
    bool m_started = false;
    bool m_read = false;
    bool m_complete = false;
    // A read failed or no read has ended yet: the next write reads whole.
    bool m_wholeNeeded = true;
};

} // namespace velorin
