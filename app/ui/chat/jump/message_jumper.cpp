#include "ui/chat/jump/message_jumper.h"

#include "core/utils/async.h"
#include "ui/chat/list/message_list_model.h"
#include "ui/chat/list/message_list_view.h"

#include <QPointer>

#include <algorithm>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin jump]";
constexpr double kMiddle = 0.5;
} // namespace

MessageJumper::MessageJumper(MessageListView &view, MessageListModel &model, RoomMessageQueries queries, Hooks hooks,
                             UiTimerSource timers, QObject *parent)
    : QObject(parent), m_view(view), m_model(model), m_queries(std::move(queries)), m_hooks(std::move(hooks)),
      m_timers(std::move(timers)) {
    connect(&m_view, &MessageListView::rowsBuilt, this, [this](const QStringList &keys) {
        for (const QString &key : keys) m_built.insert(key);
    });
}

MessageJumper::~MessageJumper() = default;

void MessageJumper::jumpTo(const QString &messageId) {
    // Timers that have fired are dropped here, never inside their own call.
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [](const std::shared_ptr<UiTimer> &timer) { return !timer->isActive(); }),
                    m_pending.end());
    const QString key = MessageListModel::kRowKeyPrefix + messageId;
    if (!m_built.contains(key)) {
        if (m_hooks.messageGone) m_hooks.messageGone();
        return;
    }
    if (m_view.isBuilt(key)) {
        scrollToMiddle(messageId);
        return;
    }
    detach(estimate(messageId), kTag);
}

QCoro::Task<void> MessageJumper::estimate(QString messageId) {
    QPointer self(this);
    const std::optional<qint64> fromNewest = co_await m_queries.indexFromNewest(messageId, m_model.totalCount());
    if (!self) co_return;
    const qint64 count = m_model.totalCount();
    if (fromNewest && count > 0) {
        // Offset 0 is the newest end; the oldest message lands at the far end.
        const double oldestFirst = double(count - 1 - *fromNewest);
        const double extent = m_view.maxScrollExtent();
        // The page around the message is read first, so the list's own
        // guess from the offset does not replace it.
        if (m_model.rowOfId(messageId) < 0) m_model.loadAroundMessage(messageId, *fromNewest);
        m_view.jumpTo(std::clamp(extent * (1.0 - oldestFirst / double(count)), 0.0, extent));
    }
    after(kLookAgain, [this, messageId] {
        if (m_view.isBuilt(MessageListModel::kRowKeyPrefix + messageId)) {
            scrollToMiddle(messageId);
            return;
        }
        // The row could not be built: no further scrolling, the highlight still runs.
        startHighlight(messageId);
    });
}

void MessageJumper::scrollToMiddle(const QString &messageId) {
    const auto target = m_view.offsetShowing(MessageListModel::kRowKeyPrefix + messageId, kMiddle);
    if (!target) {
        startHighlight(messageId);
        return;
    }
    m_view.animateTo(*target, kScroll, QEasingCurve::InOutCubic);
    after(kScroll, [this, messageId] { startHighlight(messageId); });
}

void MessageJumper::startHighlight(const QString &messageId) {
    m_highlighted = messageId;
    if (m_hooks.highlight) m_hooks.highlight(m_highlighted);
    after(kHighlight, [this, messageId] {
        // A newer jump keeps its own highlight; its own timer clears it.
        if (m_highlighted != messageId) return;
        m_highlighted.reset();
        if (m_hooks.highlight) m_hooks.highlight(m_highlighted);
    });
}

void MessageJumper::after(std::chrono::milliseconds delay, std::function<void()> action) {
    auto timer = std::shared_ptr<UiTimer>(m_timers(std::move(action)));
    timer->start(delay, false);
    m_pending.append(std::move(timer));
}

} // namespace velorin
