/*
 * Feeds a list view with the messages of a chat, newest first, from a window read page by page
 * from the store. m_window holds stored messages oldest first; setWindow replaces it, and
 * applyShown joins it with the messages still being sent and reports the difference to m_shown as
 * row changes. start subscribes to changes and reads the newest page, after which loadOlder and
 * loadNewer can move the window. m_pageLoading and m_refreshing mark reads under way, and a change
 * arriving meanwhile is noted in m_refreshAgain. While the peer types, an extra row 0 shifts the
 * messages by one.
 */
#include "ui/chat/list/message_list_model.h"

#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "ui/main/chat_list/contact_list_diff.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin chat]";
// A window re-read after a change is never larger than this; a store that
// added more at once is read up to here and paged on from there.
constexpr int kMaxRefresh = MessageListModel::kMaxWindow * 2;

} // namespace

MessageListModel::MessageListModel(RoomMessageQueries queries, bool isGroup, VisibilityRule::IsCached isCached,
                                   QObject *parent)
    : MessageListModel(std::move(queries), isGroup, std::move(isCached), Timing{}, parent) {}

MessageListModel::MessageListModel(RoomMessageQueries queries, bool isGroup, VisibilityRule::IsCached isCached,
                                   Timing timing, QObject *parent)
    : QAbstractListModel(parent), m_queries(std::move(queries)), m_isGroup(isGroup), m_rule(std::move(isCached)),
      m_recountTimer(new QTimer(this)) {
    // One shot: refresh starts it after a change, and a run of changes within the delay ends in a
    // single count.
    m_recountTimer->setSingleShot(true);
    m_recountTimer->setInterval(timing.recountDelay);
    connect(m_recountTimer, &QTimer::timeout, this, [this] { detach(recount(), kTag); });
}

void MessageListModel::start() {
    // Subscribed before the first read, so a change during that read is noted and followed by a
    // refresh.
    m_queries.onChanged(this, [this] { chatChanged(); });
    detach(readNewest(), kTag);
}

int MessageListModel::rowCount(const QModelIndex &parent) const {
    // A flat list: rows have no children.
    if (parent.isValid()) return 0;
    return int(m_shown.size()) + (m_peerTyping ? 1 : 0);
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (isTypingRow(index.row())) return kTypingKey;
    // The only data a row gives is its key; the message itself is fetched with messageAt.
    const Message *message = messageAt(index.row());
    return message ? QVariant(keyOf(*message)) : QVariant();
}

const Message *MessageListModel::messageAt(int row) const {
    // m_shown does not hold the typing row, so with the peer typing row 3 is place 2. Row 0 then
    // gives place -1 and so null.
    const int place = row - (m_peerTyping ? 1 : 0);
    if (place < 0 || place >= m_shown.size()) return nullptr;
    return &m_shown.at(place);
}

int MessageListModel::rowOfKey(const QString &key) const {
    if (key == kTypingKey) return m_peerTyping ? 0 : -1;
    if (!key.startsWith(kRowKeyPrefix)) return -1;
    return rowOfId(key.mid(kRowKeyPrefix.size()));
}

int MessageListModel::rowOfId(const QString &messageId) const {
    const auto found = m_shownIndex.constFind(messageId);
    if (found == m_shownIndex.constEnd()) return -1;
    // m_shownIndex holds places without the typing row, so showing or hiding that row needs no new
    // index.
    return *found + (m_peerTyping ? 1 : 0);
}

const Message *MessageListModel::loadedById(const QString &messageId) const {
    const auto found = m_windowIndex.constFind(messageId);
    // Finds messages the visibility rule hides too, since it looks in the window and not in the
    // rows. The pointer leads into m_window and must not be kept across a change of the window.
    return found == m_windowIndex.constEnd() ? nullptr : &m_window.at(*found);
}

const Message *MessageListModel::quotedBy(const Message &message) const {
    if (!message.replyToId) return nullptr;
    // The window comes first, and setQuotes relies on that order. Null means that the message
    // quotes nothing or that the quoted one was not found.
    if (const Message *loaded = loadedById(*message.replyToId)) return loaded;
    const auto found = m_quotes.constFind(*message.replyToId);
    return found == m_quotes.constEnd() ? nullptr : &*found;
}

QList<Message> MessageListModel::shownOldestFirst() const {
    QList<Message> oldestFirst(m_shown.crbegin(), m_shown.crend());
    return oldestFirst;
}

qint64 MessageListModel::olderOutside() const {
    if (m_atOldest) return 0;
    // With 500 messages in all, 100 newer than the window and 150 in it, 250 are older. The total
    // can lag behind the window until the next recount, hence the floor at zero.
    return qMax<qint64>(0, m_total - m_newerOutside - m_window.size());
}

void MessageListModel::setPeerTyping(bool typing) {
    if (typing == m_peerTyping) return;
    if (typing) {
        beginInsertRows({}, 0, 0);
        // Changed between begin and end because rowCount reads this flag: views must see the old
        // count before and the new one after.
        m_peerTyping = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, 0, 0);
        m_peerTyping = false;
        endRemoveRows();
    }
}

void MessageListModel::mediaChanged() {
    // The window is unchanged, but the rule may now answer differently for its messages, so the
    // rows are worked out again.
    m_rule.mediaChanged();
    applyShown();
}

void MessageListModel::loadOlder() {
    // The page is read from a cursor at the edge of the window, so the window must be loaded and
    // not about to be replaced. A call that comes too early is dropped, not queued.
    if (m_atOldest || m_pageLoading || m_refreshing || m_state != State::ready) return;
    detach(readPage(Edge::older), kTag);
}

void MessageListModel::loadNewer() {
    if (m_atNewest || m_pageLoading || m_refreshing || m_state != State::ready) return;
    detach(readPage(Edge::newer), kTag);
}

void MessageListModel::loadAround(qint64 fromNewest) {
    // Dropped while a page is being read; the caller has to ask again.
    if (m_pageLoading) return;
    detach(readAround(fromNewest, std::nullopt), kTag);
}

void MessageListModel::loadAroundMessage(const QString &messageId, qint64 fromNewest) {
    if (m_pageLoading) return;
    detach(readAround(fromNewest, messageId), kTag);
}

void MessageListModel::showSending(const Message &message) {
    // Sending the same id again replaces the held copy and its stored mark, so one row remains and
    // the message counts as unstored once more.
    dropSending(message.id);
    m_sendingStored.remove(message.id);
    m_sending.append(message);
    applyShown();
}

void MessageListModel::sendingStored(const QString &messageId) {
    // A read that holds it already came after the store: its row is the chat's own.
    if (m_windowIndex.contains(messageId)) {
        dropSending(messageId);
        return;
    }
    // The held copy stays visible until a read settles it in letGoOfStored; dropping it now would
    // leave a gap before the stored row appears.
    if (isSending(messageId)) m_sendingStored.insert(messageId);
}

void MessageListModel::letGoOfStored(const QSet<QString> &storedBeforeRead, const QList<Message> &window) {
    QSet<QString> read;
    for (const auto &message : window) read.insert(message.id);
    // A message stored before the read began is released even if the read lacks it, as it may lie
    // outside the window or be deleted. One stored while the read ran is released only if the read
    // holds it; otherwise it waits for the next refresh.
    m_sending.removeIf([&](const Message &held) {
        const bool settled = storedBeforeRead.contains(held.id) ||
                             (m_sendingStored.contains(held.id) && read.contains(held.id));
        if (settled) m_sendingStored.remove(held.id);
        return settled;
    });
}

void MessageListModel::sendingFailed(const QString &messageId) {
    // Only the held copy changes; applyShown sees that it differs from the row and reports the
    // update.
    for (auto &held : m_sending)
        if (held.id == messageId) held.status = MessageStatus::failed;
    applyShown();
}

bool MessageListModel::isUnstored(const QString &messageId) const {
    // True from showSending until the store is confirmed, and still true for a failed message.
    return !m_sendingStored.contains(messageId) && isSending(messageId);
}

bool MessageListModel::isSending(const QString &messageId) const {
    return std::any_of(m_sending.cbegin(), m_sending.cend(), [&](const Message &held) { return held.id == messageId; });
}

void MessageListModel::dropSending(const QString &messageId) {
    m_sending.removeIf([&](const Message &held) { return held.id == messageId; });
}

void MessageListModel::chatChanged() {
    if (m_pageLoading || m_refreshing) {
        // However many changes arrive during a read, they leave one flag and so lead to one
        // further refresh.
        m_refreshAgain = true;
        return;
    }
    detach(refresh(), kTag);
}

void MessageListModel::fail(const QString &error) {
    // Both fields are set before the signal, so a slot finds the reason together with the state.
    m_error = error;
    m_state = State::failed;
    Q_EMIT stateChanged();
}

QCoro::Task<void> MessageListModel::readNewest() {
    // The model can be destroyed during any await, so self is checked before a member is touched
    // again, also after an exception.
    QPointer self(this);
    m_pageLoading = true;
    std::optional<QList<Message>> page;
    std::optional<qint64> total;
    QHash<QString, Message> quotes;
    QString error;
    try {
        page = co_await m_queries.pageBefore(std::nullopt, kPageSize);
        if (!self) co_return;
        total = co_await m_queries.count();
        if (!self) co_return;
        // The first paint shows the quotes of older messages too.
        auto quoting = *page;
        // If only the quotes fail, page and total are already set and the chat opens without them.
        quotes = co_await readQuotes(std::move(quoting), false);
    } catch (...) {
        error = describeFailure(std::current_exception());
    }
    if (!self) co_return;
    m_pageLoading = false;
    if (!page || !total) {
        fail(error);
        co_return;
    }
    m_total = *total;
    m_atNewest = true;
    m_newerOutside = 0;
    // A full page leaves this false even if nothing older exists; the next loadOlder then gets a
    // short page and settles it.
    m_atOldest = page->size() < kPageSize;
    setWindow(std::move(*page));
    // Comes after setWindow because it compares the quotes of the rows now shown.
    setQuotes(std::move(quotes));
    if (m_state != State::ready) {
        m_state = State::ready;
        m_error.clear();
        Q_EMIT stateChanged();
    }
    Q_EMIT windowChanged();
    if (m_refreshAgain) chatChanged();
}

// Extends the window by one page at the given edge and trims the opposite edge to kMaxWindow.
// loadOlder, loadNewer and loadAround return and chatChanged waits while m_pageLoading is set, so
// the page still joins the window its cursor came from.
QCoro::Task<void> MessageListModel::readPage(Edge edge) {
    QPointer self(this);
    m_pageLoading = true;
    std::optional<QList<Message>> page;
    QHash<QString, Message> quotes;
    QString error;
    try {
        if (edge == Edge::older) page = co_await m_queries.pageBefore(RoomMessageQueries::cursorOf(m_window.first()), kPageSize);
        else page = co_await m_queries.pageAfter(RoomMessageQueries::cursorOf(m_window.last()), kPageSize);
        if (!self) co_return;
        // The whole future window is passed, because setQuotes replaces all quotes and not just
        // those of the new page.
        auto quoting = *page + m_window;
        quotes = co_await readQuotes(std::move(quoting), false);
    } catch (...) {
        error = describeFailure(std::current_exception());
    }
    if (!self) co_return;
    m_pageLoading = false;
    if (!page) {
        qDebug().noquote() << kTag << "page read failed:" << error;
        co_return;
    }
    QList<Message> window;
    if (edge == Edge::older) {
        m_atOldest = page->size() < kPageSize;
        window = *page + m_window;
        if (window.size() > kMaxWindow) {
            const qsizetype dropped = window.size() - kMaxWindow;
            // Keeps the front, which is the oldest part. Say the limit is 200: 190 messages and a
            // page of 50 make 240, so the 40 newest go and m_newerOutside grows by 40.
            window.resize(kMaxWindow);
            m_newerOutside += dropped;
            m_atNewest = false;
        }
    } else {
        // A short page proves the newest end was reached, whatever the count said. After a full
        // page m_atNewest stays false even if the count falls to zero, so loadNewer can still ask.
        if (page->size() < kPageSize) {
            m_atNewest = true;
            m_newerOutside = 0;
        } else {
            m_newerOutside = qMax<qint64>(0, m_newerOutside - page->size());
        }
        window = m_window + *page;
        if (window.size() > kMaxWindow) {
            // Here the oldest part is at the front and is cut off, so loadOlder has something to
            // read again.
            window.remove(0, window.size() - kMaxWindow);
            m_atOldest = false;
        }
    }
    setWindow(std::move(window));
    setQuotes(std::move(quotes));
    Q_EMIT windowChanged();
    if (m_refreshAgain) chatChanged();
}

QCoro::Task<void> MessageListModel::readAround(qint64 fromNewest, std::optional<QString> messageId) {
    QPointer self(this);
    m_pageLoading = true;
    // Places the wanted position in the middle of the page. Say a page is 50: position 300 from
    // the newest starts the page at 275, and position 10 starts it at 0, the newest end.
    qint64 newestOfPage = qMax<qint64>(0, fromNewest - kPageSize / 2);
    std::optional<QList<Message>> page;
    QHash<QString, Message> quotes;
    QString error;
    try {
        if (messageId) page = co_await m_queries.pageAround(*messageId, kPageSize);
        else page = co_await m_queries.pageAt(newestOfPage, kPageSize);
        if (!self) co_return;
        auto quoting = *page;
        quotes = co_await readQuotes(std::move(quoting), false);
    } catch (...) {
        error = describeFailure(std::current_exception());
    }
    if (!self) co_return;
    m_pageLoading = false;
    if (!page) {
        qDebug().noquote() << kTag << "page read failed:" << error;
        co_return;
    }
    if (messageId) {
        const auto at = std::find_if(page->cbegin(), page->cend(),
                                     [&](const Message &message) { return message.id == *messageId; });
        // Deleted meanwhile: the window stays as it is.
        if (at == page->cend()) {
            // The window stays, but a change noted during the read must still be followed up.
            if (m_refreshAgain) chatChanged();
            co_return;
        }
        // The page holds up to half a page newer than the message; fewer
        // means none newer is left.
        const qint64 newerInPage = qint64(page->cend() - at) - 1;
        // With a page of 50, 12 newer messages mean the newest end, so 0. With 25 newer and
        // position 300 the result is 275. The floor of 1 covers a position that is out of date: 20
        // less 25 would be negative, and 0 would wrongly claim the newest end and block loadNewer.
        newestOfPage = newerInPage < kPageSize / 2 ? 0 : qMax<qint64>(1, fromNewest - newerInPage);
    }
    m_newerOutside = newestOfPage;
    m_atNewest = newestOfPage == 0;
    m_atOldest = page->size() < kPageSize;
    setWindow(std::move(*page));
    setQuotes(std::move(quotes));
    Q_EMIT windowChanged();
    if (m_refreshAgain) chatChanged();
}

// Reads the span of the current window again after a change and replaces the window with the
// result. The total moves by the difference in size: 500 with a window growing from 100 to 102
// becomes 502, until the recount brings the store's own number.
QCoro::Task<void> MessageListModel::refresh() {
    QPointer self(this);
    m_refreshing = true;
    // Cleared before the read, so a change that comes during it sets the flag anew and is not
    // lost.
    m_refreshAgain = false;
    ++m_refreshes;
    // The read is issued after these stores returned, so it is their truth.
    const QSet<QString> stored = m_sendingStored;
    std::optional<QList<Message>> window;
    QHash<QString, Message> quotes;
    QString error;
    try {
        if (m_window.isEmpty()) {
            window = co_await m_queries.pageBefore(std::nullopt, kPageSize);
        } else {
            std::optional<MessageCursor> to;
            // Away from the newest end the read stops at the last message held, as newer ones
            // would not join on without a gap. At the newest end it stays open, which is how new
            // messages come in.
            if (!m_atNewest) to = RoomMessageQueries::cursorOf(m_window.last());
            window = co_await m_queries.range(RoomMessageQueries::cursorOf(m_window.first()), to, kMaxRefresh);
        }
        if (!self) co_return;
        // A quoted message may be the one that changed.
        auto quoting = *window;
        quotes = co_await readQuotes(std::move(quoting), true);
    } catch (...) {
        error = describeFailure(std::current_exception());
    }
    if (!self) co_return;
    m_refreshing = false;
    if (!window) {
        qDebug().noquote() << kTag << "chat read failed:" << error;
        // A chat already shown keeps its window when a refresh fails; only one that never got
        // ready, or had failed, reports the failure.
        if (m_state != State::ready) fail(error);
    } else {
        // Before setWindow, so the held copy and the stored message change places within one
        // update of the rows.
        if (!m_sending.isEmpty()) letGoOfStored(stored, *window);
        // The read hit its limit and may have left out newer messages, so loadNewer must be
        // allowed to fetch them.
        if (window->size() >= kMaxRefresh) m_atNewest = false;
        // Changes older than the window are left to the recount.
        m_total = qMax<qint64>(0, m_total + window->size() - m_window.size());
        // A running timer is not restarted, or a steady flow of changes could put the count off
        // without end.
        if (!m_recountTimer->isActive()) m_recountTimer->start();
        setWindow(std::move(*window));
        setQuotes(std::move(quotes));
        // A refresh also brings back a chat whose first read failed.
        if (m_state != State::ready) {
            m_state = State::ready;
            m_error.clear();
            Q_EMIT stateChanged();
        }
    }
    if (m_refreshAgain) chatChanged();
}

QCoro::Task<void> MessageListModel::recount() {
    QPointer self(this);
    ++m_recounts;
    std::optional<qint64> total;
    QString error;
    try {
        total = co_await m_queries.count();
    } catch (...) {
        error = describeFailure(std::current_exception());
    }
    if (!self) co_return;
    if (!total) {
        qDebug().noquote() << kTag << "chat count failed:" << error;
        co_return;
    }
    // olderOutside depends on the total, so a different count is announced as a window change
    // although no row moved.
    if (*total == m_total) co_return;
    m_total = *total;
    Q_EMIT windowChanged();
}

// Collects the quoted messages that the given window does not hold itself. Known quotes are reused
// unless again is set, and an id quoted several times is asked for once. The result holds only
// what this window needs, so quotes of messages left behind fall away. The window is taken by
// value so that it lasts across the await.
QCoro::Task<QHash<QString, Message>> MessageListModel::readQuotes(QList<Message> window, bool again) {
    QSet<QString> held;
    held.reserve(window.size());
    for (const auto &message : std::as_const(window)) held.insert(message.id);
    QHash<QString, Message> quotes;
    QSet<QString> asked;
    QStringList wanted;
    for (const auto &message : std::as_const(window)) {
        if (!message.replyToId) continue;
        const QString &id = *message.replyToId;
        if (held.contains(id) || quotes.contains(id) || asked.contains(id)) continue;
        const auto known = m_quotes.constFind(id);
        if (!again && known != m_quotes.constEnd()) {
            quotes.insert(id, *known);
        } else {
            asked.insert(id);
            wanted.append(id);
        }
    }
    if (wanted.isEmpty()) co_return quotes;
    auto found = co_await m_queries.byIds(std::move(wanted));
    // Only locals are used after the await, so the caller can check whether the model still
    // exists. An id the store does not return has no entry.
    for (auto &message : found) quotes.insert(message.id, std::move(message));
    co_return quotes;
}

void MessageListModel::setQuotes(QHash<QString, Message> quotes) {
    // After the swap the parameter holds the former quotes, for comparison with the new ones.
    std::swap(m_quotes, quotes);
    const int first = m_peerTyping ? 1 : 0;
    for (int i = 0; i < m_shown.size(); ++i) {
        const auto &replyTo = m_shown.at(i).replyToId;
        // quotedBy takes such a message from the window, so m_quotes has no effect on this row.
        if (!replyTo || m_windowIndex.contains(*replyTo)) continue;
        const auto before = quotes.constFind(*replyTo);
        const auto now = m_quotes.constFind(*replyTo);
        const bool had = before != quotes.constEnd();
        const bool has = now != m_quotes.constEnd();
        // Skips rows whose quote is the same or missing both times; one that appeared, vanished or
        // differs is reported.
        if (had == has && (!has || *before == *now)) continue;
        const QModelIndex changed = index(first + i);
        Q_EMIT dataChanged(changed, changed);
    }
}

void MessageListModel::setWindow(QList<Message> messages) {
    m_window = std::move(messages);
    // The index must match the new window before applyShown runs, which uses it to leave out held
    // messages that the window already contains.
    m_windowIndex.clear();
    m_windowIndex.reserve(m_window.size());
    for (qsizetype i = 0; i < m_window.size(); ++i) m_windowIndex.insert(m_window.at(i).id, i);
    applyShown();
}

QList<Message> MessageListModel::shownNewestFirst() const {
    QList<Message> shown;
    shown.reserve(m_window.size() + m_sending.size());
    auto &rule = const_cast<VisibilityRule &>(m_rule);
    // Newer than anything stored; only a window at the newest end shows them.
    if (m_atNewest)
        for (auto it = m_sending.crbegin(); it != m_sending.crend(); ++it)
            if (!m_windowIndex.contains(it->id) && rule.isShown(*it, m_isGroup)) shown.append(*it);
    for (auto it = m_window.crbegin(); it != m_window.crend(); ++it)
        if (rule.isShown(*it, m_isGroup)) shown.append(*it);
    return shown;
}

void MessageListModel::applyShown() {
    QList<Message> wanted = shownNewestFirst();
    QStringList shownIds;
    shownIds.reserve(m_shown.size());
    for (const auto &message : std::as_const(m_shown)) shownIds.append(message.id);
    QStringList wantedIds;
    wantedIds.reserve(wanted.size());
    for (const auto &message : std::as_const(wanted)) wantedIds.append(message.id);

    const int first = m_peerTyping ? 1 : 0;
    // The changes are applied one by one, each to m_shown and between its begin and end calls, so
    // the row count always matches what the views were told. Places in m_shown are shifted by
    // first to become rows.
    for (const auto &change : diffChatIds(shownIds, wantedIds)) {
        switch (change.kind) {
        case ListChange::Kind::remove:
            beginRemoveRows({}, first + change.from, first + change.from);
            m_shown.removeAt(change.from);
            endRemoveRows();
            break;
        case ListChange::Kind::insert:
            beginInsertRows({}, first + change.to, first + change.to);
            m_shown.insert(change.to, wanted.at(change.to));
            endInsertRows();
            break;
        case ListChange::Kind::move:
            beginMoveRows({}, first + change.from, first + change.from, {}, first + change.to);
            m_shown.move(change.from, change.to);
            endMoveRows();
            m_shown[change.to] = wanted.at(change.to);
            break;
        case ListChange::Kind::update:
            // An update only says that the id stayed; the contents are compared here so that an
            // unchanged row is not drawn again.
            if (!(m_shown.at(change.to) == wanted.at(change.to))) {
                m_shown[change.to] = wanted.at(change.to);
                const QModelIndex changed = index(first + change.to);
                Q_EMIT dataChanged(changed, changed);
            }
            break;
        }
    }
    // Rebuilt once after the last change, since each insertion or removal shifts the places behind
    // it.
    m_shownIndex.clear();
    m_shownIndex.reserve(m_shown.size());
    for (int i = 0; i < m_shown.size(); ++i) m_shownIndex.insert(m_shown.at(i).id, i);
}

} // namespace velorin
