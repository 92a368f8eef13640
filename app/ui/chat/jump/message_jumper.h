#pragma once

#include "core/utils/ui_timer.h"
#include "data/repository/room_message_queries.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class MessageListModel;
class MessageListView;

// Brings a message of the chat into the middle of the list and highlights
// it for a moment; the quotes, the pinned bar and the search use it. Only a
// message whose row was built while the chat is open can be reached (else a
// short notice says it is no longer in memory). A row outside the loaded
// window is first approached by an estimated jump from its place in the
// chat, looked for again after a short wait, then scrolled to the middle;
// the highlight follows either way and is cleared after 650 ms unless a
// newer jump has set its own.
class MessageJumper : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLookAgain{200};
    static constexpr std::chrono::milliseconds kScroll{300};
    static constexpr std::chrono::milliseconds kHighlight{650};

    struct Hooks {
        // The message's row was never built here: the notice that it is gone.
        std::function<void()> messageGone;
        // The highlighted message changed (none: no highlight).
        std::function<void(const std::optional<QString> &messageId)> highlight;
    };

    MessageJumper(MessageListView &view, MessageListModel &model, RoomMessageQueries queries, Hooks hooks,
                  UiTimerSource timers, QObject *parent = nullptr);
    ~MessageJumper() override;

    void jumpTo(const QString &messageId);
    const std::optional<QString> &highlighted() const { return m_highlighted; }

private:
    QCoro::Task<void> estimate(QString messageId);
    void scrollToMiddle(const QString &messageId);
    void startHighlight(const QString &messageId);
    void after(std::chrono::milliseconds delay, std::function<void()> action);

    MessageListView &m_view;
    MessageListModel &m_model;
    RoomMessageQueries m_queries;
    Hooks m_hooks;
    UiTimerSource m_timers;
    // Keys of every row built while the chat is open.
    QSet<QString> m_built;
    std::optional<QString> m_highlighted;
    QList<std::shared_ptr<UiTimer>> m_pending;
};

} // namespace velorin
