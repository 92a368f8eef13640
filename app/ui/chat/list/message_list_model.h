#pragma once

#include "data/repository/room_message_queries.h"
#include "models/message.h"
#include "ui/chat/list/visibility_rule.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

class QTimer;

namespace velorin {

// The rows of one open chat, newest first: while somebody types, row 0 is
// the typing row and the newest shown message is row 1. It holds a window
// of the chat, never the whole of it: the newest page at first, older pages
// as the view nears the top, newer ones on the way back, dropping the far
// end beyond `kMaxWindow` messages. It follows every stored change of the
// chat by reading its window again (one query) and applying the difference
// as row removals, moves, inserts and updates, so rows on screen keep their
// state. Which messages become rows is the visibility rule's call.
//
// Counting a long chat reads all of its index, and every write elsewhere
// empties the reading connection's page cache, so a count per change would
// cost more than the rest of the change. The count follows the window's
// difference at once and is taken again `recountDelay` after the first
// change since the last count, so at most once per delay.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 60;
    static constexpr int kMaxWindow = 360;
    inline static const QString kTypingKey = QStringLiteral("typing_bubble");
    inline static const QString kRowKeyPrefix = QStringLiteral("msg_container_");

    enum class State { loading, ready, failed };

    struct Timing {
        std::chrono::milliseconds recountDelay{1000};
    };

    MessageListModel(RoomMessageQueries queries, bool isGroup, VisibilityRule::IsCached isCached,
                     QObject *parent = nullptr);
    MessageListModel(RoomMessageQueries queries, bool isGroup, VisibilityRule::IsCached isCached, Timing timing,
                     QObject *parent = nullptr);

    // Reads the newest page and starts following the chat.
    void start();

    State state() const { return m_state; }
    const QString &error() const { return m_error; }
    bool isGroup() const { return m_isGroup; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    bool isTypingRow(int row) const { return m_peerTyping && row == 0; }
    // The message of a row; null for the typing row or a row out of range.
    const Message *messageAt(int row) const;
    // The row of a row key ("typing_bubble", "msg_container_" + id); -1 when
    // the key names no row.
    int rowOfKey(const QString &key) const;
    int rowOfId(const QString &messageId) const;
    static QString keyOf(const Message &message) { return kRowKeyPrefix + message.id; }
    // A message of the window, shown or not (quotes may name hidden ones).
    const Message *loadedById(const QString &messageId) const;
    // The message a row quotes: from the window, else as read with the
    // page that brought the quote; null when the chat has no such message.
    const Message *quotedBy(const Message &message) const;
    // The shown messages of the window, oldest first.
    QList<Message> shownOldestFirst() const;

    void setPeerTyping(bool typing);
    bool isPeerTyping() const { return m_peerTyping; }
    // The media cache announced a change: the rule is asked again.
    void mediaChanged();

    // Whether older or newer messages than the window exist.
    bool hasOlder() const { return !m_atOldest; }
    bool hasNewer() const { return !m_atNewest; }
    // Messages of the chat newer than the window (0 while it holds the newest).
    qint64 newerOutside() const { return m_newerOutside; }
    // Messages of the chat older than the window, as last counted.
    qint64 olderOutside() const;
    qint64 totalCount() const { return m_total; }
    void loadOlder();
    void loadNewer();
    // Replaces the window with the page around the message `fromNewest`
    // places from the newest (a jump far away).
    void loadAround(qint64 fromNewest);
    // Replaces the window with the page around that message, read by key
    // from its place; `fromNewest` (its place from the newest, maybe
    // estimated) only counts the messages left newer than the window.
    void loadAroundMessage(const QString &messageId, qint64 fromNewest);
    bool isLoadingPage() const { return m_pageLoading; }

    // A message of the user's, shown as the newest row at once while its
    // store runs; the chat's own rows take its place once a read made after
    // the store returned holds it (`sendingStored`). A store that failed
    // leaves the row in place, failed, with its text (`sendingFailed`); a
    // retry shows it again.
    void showSending(const Message &message);
    void sendingStored(const QString &messageId);
    void sendingFailed(const QString &messageId);
    // Whether that row is one shown ahead of a store that has not succeeded.
    bool isUnstored(const QString &messageId) const;

    // A read of every stored change of the chat (for tests and benchmarks).
    int refreshCount() const { return m_refreshes; }
    // A count of the whole chat (for tests and benchmarks).
    int recountCount() const { return m_recounts; }

Q_SIGNALS:
    void stateChanged();
    // The window moved away from its far end or back (new pages at the ends).
    void windowChanged();

private:
    enum class Edge { older, newer };

    QCoro::Task<void> readNewest();
    QCoro::Task<void> readPage(Edge edge);
    QCoro::Task<void> readAround(qint64 fromNewest, std::optional<QString> messageId);
    QCoro::Task<void> refresh();
    QCoro::Task<void> recount();
    void chatChanged();
    void fail(const QString &error);
    // The messages `window` quotes that it does not hold, in one query:
    // those not read yet, or all of them again after a stored change.
    QCoro::Task<QHash<QString, Message>> readQuotes(QList<Message> window, bool again);
    // Takes the quotes read with the window; rows whose quote changed are updated.
    void setQuotes(QHash<QString, Message> quotes);
    // Makes `messages` (oldest first) the window and shows its difference.
    void setWindow(QList<Message> messages);
    void applyShown();
    // Lets go of the rows shown ahead of their store that a chat read made
    // after the store (`storedBeforeRead`) or holding them (`window`) makes
    // the chat's own.
    void letGoOfStored(const QSet<QString> &storedBeforeRead, const QList<Message> &window);
    // Whether a row of that id is shown ahead of its store; and that row let go of.
    bool isSending(const QString &messageId) const;
    void dropSending(const QString &messageId);
    QList<Message> shownNewestFirst() const;

    RoomMessageQueries m_queries;
    bool m_isGroup;
    VisibilityRule m_rule;
    State m_state = State::loading;
    QString m_error;
    // Oldest first.
    QList<Message> m_window;
    QHash<QString, qsizetype> m_windowIndex;
    // Newest first: the rows after the typing row.
    QList<Message> m_shown;
    QHash<QString, int> m_shownIndex;
    // The user's messages shown ahead of their store, oldest first, and the
    // ids of those whose store returned: the next read holds them.
    QList<Message> m_sending;
    QSet<QString> m_sendingStored;
    // Quoted messages outside the window, by id: only those the window quotes.
    QHash<QString, Message> m_quotes;
    bool m_peerTyping = false;
    bool m_atNewest = true;
    bool m_atOldest = true;
    bool m_pageLoading = false;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    qint64 m_newerOutside = 0;
    qint64 m_total = 0;
    int m_refreshes = 0;
    int m_recounts = 0;
    QTimer *m_recountTimer;
};

} // namespace velorin
