/*
 * Shows the chats as painted rows and turns row gestures into app state or an opened chat. The
 * model holds the rows and their movement, the view reports gestures by row number, and the
 * delegate asks this class back for each row's look and height. Presence, newest messages, photos,
 * settings and sharing each signal a change, which leads to a repaint that reads their current
 * values afresh. A single frame timer drives all movement: whatever may start some calls
 * startFrames(), and nextFrame() stops the timer once nothing moves. The open menu is a real
 * widget laid over the space its row grows to give it.
 */
#include "ui/main/chat_list/animated_contact_list.h"

#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/utils/clock.h"
#include "data/local/app_database.h"
#include "data/repository/chat_last_messages.h"
#include "data/repository/live_chat_list.h"
#include "data/services/active_sends_tracker.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "l10n/app_strings.h"
#include "state/share_notifier.h"
#include "ui/chat/chat_screen.h"
#include "ui/components/avatar_photos.h"
#include "ui/components/navigator.h"
#include "ui/main/chat_list/contact_list_model.h"
#include "ui/main/chat_list/contact_list_view.h"
#include "ui/main/chat_list/contact_presence.h"
#include "ui/main/chat_list/contact_tile_delegate.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "ui/main/contacts/contact_inline_menu.h"
#include "ui/theme/shown_text.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "velorin_app.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace velorin {

namespace {

constexpr qint64 kSpinnerTurnMs = 1000;
// Past this many rows a change repaints the whole view at once: finding a
// row is a scan of the list, and the view shows a screenful anyway.
constexpr qsizetype kRowByRowLimit = 4;

// Time since the list was made, from the system's steady clock.
class SteadyClock : public Clock {
public:
    SteadyClock() { m_started.start(); }
    qint64 nowMs() const override { return m_started.elapsed(); }

private:
    QElapsedTimer m_started;
};

} // namespace

AnimatedContactList::AnimatedContactList(Providers &providers, VelorinApp &root, QWidget *parent)
    : AnimatedContactList(providers, root, Timing{}, parent) {}

// Members are built in the header's order, so m_painter exists before the delegate that refers to
// it, but m_clock and m_frames come after. The callbacks handed to the delegate need the clock and
// must therefore not run until construction is done.
AnimatedContactList::AnimatedContactList(Providers &providers, VelorinApp &root, Timing timing, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root), m_strings(providers.platform().locale->strings()),
      m_model(new ContactListModel(this)),
      m_view(new ContactListView(this)),
      m_delegate(new ContactTileDelegate(
          m_painter, [this](int row) { return lookAt(row); }, [this](int row) { return heightAt(row); }, this)),
      m_lastMessages(new ChatLastMessages(*providers.appDatabase(), this)), m_presence(new ContactPresence(timing.timers, this)),
      m_photos(new AvatarPhotos(providers.mediaCache(), this)),
      m_clock(timing.clock ? std::move(timing.clock) : std::make_shared<SteadyClock>()),
      m_frames(timing.timers([this] { nextFrame(); })) {
    m_painter.setTextScale(root.typography()->scale());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setRowHeights([this] { return rowHeights(); });

    // Row numbers shift as chats come and go, so a gesture is turned into the chat's phone
    // straight away.
    connect(m_view, &ContactListView::tapped, this, [this](int row) { tap(m_model->rowAt(row).contact->phone); });
    connect(m_view, &ContactListView::longPressed, this,
            [this](int row) { longPress(m_model->rowAt(row).contact->phone); });
    connect(m_view, &ContactListView::hoveredRowChanged, this, [this](int row) {
        // A negative row means that the pointer is over no row. The frames are started because the
        // highlight may now have to fade in one row and out in another.
        m_hoveredPhone = row >= 0 ? m_model->rowAt(row).contact->phone : QString();
        startFrames();
        m_view->viewport()->update();
    });
    connect(m_view, &ContactListView::rowsPlaced, this, &AnimatedContactList::placeMenu);
    connect(root.typography(), &Typography::scaleChanged, this, [this] {
        m_painter.setTextScale(m_root.typography()->scale());
        // The text scale changes the painter's row height, so the row positions have to be worked
        // out again too.
        m_delegate->heightsChanged();
    });

    // Sources that name the chats concerned repaint just those rows; the ones below that do not
    // name them repaint the whole view.
    connect(m_lastMessages, &ChatLastMessages::changed, this, &AnimatedContactList::refreshRows);
    connect(m_presence, &ContactPresence::changed, this, [this](const QString &phone) { refreshRows({phone}); });
    const auto *events = providers.webSocketManager()->events();
    connect(events, &WebSocketEventStreams::userStatusUpdates, m_presence, &ContactPresence::applyStatus);
    connect(events, &WebSocketEventStreams::typingUpdates, m_presence, &ContactPresence::applyTyping);
    connect(m_photos, &AvatarPhotos::changed, this, &AnimatedContactList::refreshAll);
    connect(providers.activeSends().get(), &ActiveSendsTracker::changed, this, &AnimatedContactList::refreshAll);
    connect(&providers.share()->state(), &StateValueSignals::changed, this, &AnimatedContactList::refreshAll);
    auto settings = providers.uiSettings();
    connect(&settings->selectedChatContact(), &StateValueSignals::changed, this, &AnimatedContactList::refreshAll);
    connect(&settings->categoryColors(), &StateValueSignals::changed, this, &AnimatedContactList::refreshAll);
    connect(&settings->expandedContactPhone(), &StateValueSignals::changed, this,
            &AnimatedContactList::followExpandedPhone);
}

AnimatedContactList::~AnimatedContactList() = default;

qint64 AnimatedContactList::nowMs() const {
    return m_clock->nowMs();
}

void AnimatedContactList::setContacts(const QList<SharedContact> &contacts) {
    m_model->setContacts(contacts, isAnimated(), nowMs());
    m_lastMessages->reserve(m_model->rowCount());
    // The first rows' newest messages are asked for before the first paint:
    // ahead of the longer reads (the rest of a long list) that the list's
    // arrival sets off.
    if (!m_filled) followFirstScreen();
    // Set only after the model has taken the rows, because isAnimated() reads it: the first list
    // appears at once and later ones may move into place.
    m_filled = true;
    followExpandedPhone();
    startFrames();
}

void AnimatedContactList::applyChange(const QList<SharedContact> &placed, const QStringList &removed,
                                      const LiveChatList &list) {
    m_model->applyChange(
        placed, removed, [&list](const QString &phone) { return list.placeOf(phone); }, isAnimated(), nowMs());
    // Needed after every change of the rows, since the chat with the open menu may have left or a
    // chat marked as expanded may have arrived.
    followExpandedPhone();
    startFrames();
}

// Rows on their way out still count in rowCount(). With three rows that are all leaving, the list
// is already empty although something is still painted.
bool AnimatedContactList::isEmpty() const {
    return m_model->rowCount() == m_model->leavingCount();
}

QList<SharedContact> AnimatedContactList::contacts() const {
    return m_model->contacts();
}

ContactInlineMenu *AnimatedContactList::openMenu() const {
    return m_menu;
}

bool AnimatedContactList::isAnimated() const {
    return m_filled && m_shown && isVisible();
}

void AnimatedContactList::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_shown = true;
}

// The order of the checks decides what a tap means: while sharing it toggles the choice, on the
// row with the open menu it does nothing, and otherwise it selects the chat for the wide layout or
// pushes a page in the narrow one.
void AnimatedContactList::tap(const QString &phone) {
    const int row = m_model->rowOf(phone);
    if (row < 0) return;
    // Copied, so that the contact stays usable if the state changes below lead to a change of the
    // model.
    const Contact contact = *m_model->rowAt(row).contact;
    auto share = m_providers.share();
    if (share->state().get().isSharing) {
        share->toggleSelection(contact.phone);
        return;
    }
    auto settings = m_providers.uiSettings();
    if (settings->expandedContactPhone().get() == contact.phone) return;
    if (ResponsiveMainShell::isWide(this)) {
        settings->selectedChatContact().set(contact);
        return;
    }
    ChatScreen::push(m_providers, m_root, contact);
}

// Only the setting is changed here; its signal brings followExpandedPhone() to open or close the
// menu. As the setting holds one phone, pressing another row moves the menu there.
void AnimatedContactList::longPress(const QString &phone) {
    if (m_providers.share()->state().get().isSharing) return;
    auto &expanded = m_providers.uiSettings()->expandedContactPhone();
    if (expanded.get() == phone) expanded.set(std::nullopt);
    else expanded.set(phone);
}

// A chat that is not on the list gives a default look. For the others this has the same side
// effects as painting the row, such as asking for the newest message.
ContactTileLook AnimatedContactList::lookOf(const QString &phone) {
    const int row = m_model->rowOf(phone);
    return row < 0 ? ContactTileLook{} : lookAt(row);
}

// Gathers all that a row shows, using one reading of the clock so that fade, spinner and row
// movement agree. It is not const because painting also records work: chats whose message must be
// read, and whether a spinner is on screen.
ContactTileLook AnimatedContactList::lookAt(int row) {
    const qint64 now = nowMs();
    const Contact &contact = *m_model->rowAt(row).contact;
    ContactTileLook look;
    look.contact = contact;
    look.title = shown_text::oneLinePrefix(contact.name.isEmpty() ? contact.phone : contact.name);
    look.unread = contact.unreadCount > 0;
    // Reading the local time costs a look at the time zone, for each row painted: most chats are not muted.
    look.muted = contact.mutedUntil && contact.isMuted(Clock::system()->now());
    look.presenceWord = m_presence->wordFor(contact, m_strings);
    const auto presence = m_presence->stateOf(contact.phone);
    look.presenceColor = QColor::fromRgba(presence.typing || presence.online ? kSuccessColor : kMidGrey);
    // A chat painted for the first time has no message yet, so the line below is built without
    // one. The read is put off rather than run in the middle of painting.
    if (!m_lastMessages->follows(contact.phone)) followLater(contact.phone);
    const Message *newest = m_lastMessages->lastMessageOf(contact.phone);
    const bool sending = m_providers.activeSends()->isActiveFor(contact.phone);
    look.secondLine = ContactTileTexts::secondLine(contact, newest ? std::optional<Message>(*newest) : std::nullopt,
                                                   sending, m_strings);
    // Tells nextFrame() to keep going; it is cleared there on each frame and set again here if a
    // sending row is still painted.
    if (sending) m_spinnerShown = true;
    // The turn comes from the time and not from a counter: at 2250 ms the remainder is 250, a
    // quarter turn, and all spinners stand at the same angle.
    look.spinnerTurn = double(now % kSpinnerTurnMs) / double(kSpinnerTurnMs);
    const auto &share = m_providers.share()->state().get();
    // Left unset outside sharing, which keeps "not sharing" apart from "sharing but not chosen".
    if (share.isSharing) look.shareSelected = share.selectedIds.contains(contact.phone);
    if (contact.photoUrl && !contact.photoUrl->isEmpty()) {
        // The photo is requested in device pixels, twice the avatar size at a ratio of 2. Marking
        // it with the ratio afterwards makes it draw at the logical size and stay sharp.
        const qreal ratio = devicePixelRatioF();
        look.photo = m_photos->photo(contact.phone, *contact.photoUrl, qRound(ContactTilePainter::kAvatarSize * ratio));
        look.photo.setDevicePixelRatio(ratio);
    }
    look.category = contact.category;
    if (contact.category) {
        const auto colors = m_providers.uiSettings()->categoryColors().get();
        const auto color = colors.constFind(*contact.category);
        look.categoryColor = color == colors.constEnd() ? QColor::fromRgba(kPrimaryColor) : QColor::fromRgba(QRgb(*color));
    }
    auto settings = m_providers.uiSettings();
    // Selection and hover count only in the wide layout; in the narrow one both are passed as
    // false.
    const bool wide = ResponsiveMainShell::isWide(this);
    const auto &selected = settings->selectedChatContact().get();
    const auto state = ContactTileHighlight::stateOf(look.shareSelected.value_or(false),
                                                     wide && selected && selected->phone == contact.phone,
                                                     wide && m_hoveredPhone == contact.phone,
                                                     settings->expandedContactPhone().get() == contact.phone);
    const auto colors = m_highlight.colorsAt(contact.phone, state, now);
    look.fill = colors.fill;
    look.border = colors.border;
    look.visibleShare = m_model->visibleShare(row, now);
    return look;
}

// The row's own part shrinks or grows with its visible share and the menu's part is added on top.
// With a plain height of 80, a row half in and 100 px of menu showing, the result is 40 + 100 =
// 140. A leaving row gets no menu space.
int AnimatedContactList::heightAt(int row) const {
    const auto &at = m_model->rowAt(row);
    int height = qRound(m_painter.rowHeight() * m_model->visibleShare(row, nowMs()));
    if (m_menu && at.phase != ContactListModel::Phase::leaving && at.contact->phone == m_menuPhone)
        height += menuShownHeight();
    return height;
}

// Lists only the exceptions to the plain height, in ascending row order. The walk over all rows is
// made only while some row is moving, so a resting long list costs nothing here.
ContactListView::RowHeights AnimatedContactList::rowHeights() const {
    ContactListView::RowHeights heights;
    heights.plain = m_painter.rowHeight();
    if (m_model->isAnimating()) {
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_model->rowAt(row).phase != ContactListModel::Phase::steady) heights.others.append({row, heightAt(row)});
    }
    const int menuRow = m_menu ? m_model->rowOf(m_menuPhone) : -1;
    if (menuRow >= 0) {
        // The menu row may already be listed because it is joining. With rows 2, 5 and 9 listed,
        // menu row 5 is found and not added twice, while row 7 goes in before 9 and keeps the
        // order.
        const auto at = std::partition_point(heights.others.begin(), heights.others.end(),
                                             [menuRow](const std::pair<int, int> &other) { return other.first < menuRow; });
        if (at == heights.others.end() || at->first != menuRow) heights.others.insert(at, {menuRow, heightAt(menuRow)});
    }
    return heights;
}

void AnimatedContactList::refreshRows(const QStringList &phones) {
    if (phones.size() > kRowByRowLimit) {
        refreshAll();
        return;
    }
    // Only a row on screen has anything to repaint: looking among those
    // spares a walk through tens of thousands of rows for each chat.
    const int height = m_view->viewport()->height();
    const QModelIndex top = m_view->indexAt(QPoint(0, 0));
    if (height <= 0 || !top.isValid()) return;
    const QModelIndex bottom = m_view->indexAt(QPoint(0, height - 1));
    // No row at the bottom edge means that the list ends above it, so the last row is the limit.
    const int last = bottom.isValid() ? bottom.row() : m_model->rowCount() - 1;
    for (int row = top.row(); row <= last; ++row) {
        const auto &at = m_model->rowAt(row);
        if (phones.contains(at.contact->phone)) m_view->update(m_model->index(row));
    }
}

void AnimatedContactList::refreshAll() {
    startFrames();
    m_view->viewport()->update();
}

void AnimatedContactList::followExpandedPhone() {
    const auto &expanded = m_providers.uiSettings()->expandedContactPhone().get();
    // A phone that has no row counts as none, but the setting is left as it is, so the menu can
    // open when that chat appears.
    const QString phone = expanded && m_model->rowOf(*expanded) >= 0 ? *expanded : QString();
    // Nothing to rebuild if the right menu is open, or if none is wanted and none is recorded. A
    // menu that was destroyed elsewhere reads as null through its guarded pointer and is made
    // again.
    if (phone == m_menuPhone && (phone.isEmpty() || m_menu)) {
        refreshAll();
        return;
    }
    // Deleted later and not at once, since the change that closes the menu may come from the
    // menu's own handler. The menu is the slot's child and goes with it.
    if (m_menuSlot) m_menuSlot->deleteLater();
    m_menuSlot = nullptr;
    m_menu = nullptr;
    m_menuPhone = phone;
    if (!phone.isEmpty()) {
        // The slot shows as much of the menu as the row has grown so far.
        m_menuSlot = new QWidget(m_view->viewport());
        m_menu = new ContactInlineMenu(m_providers, m_root, *m_model->rowAt(m_model->rowOf(phone)).contact, m_menuSlot);
        m_menuOpenedMs = nowMs();
        m_menuGrowing = true;
        m_menuSlot->show();
    }
    // Heights first: placeMenu() reads the row's rectangle from the view, which has to know the
    // new heights by then.
    m_delegate->heightsChanged();
    placeMenu();
    refreshAll();
}

// The slot starts right below the plain row and is only as tall as the part shown, while the menu
// inside keeps its full height. The slot thus cuts off the rest, and the menu is uncovered instead
// of squeezed.
void AnimatedContactList::placeMenu() {
    if (!m_menu) return;
    const int row = m_model->rowOf(m_menuPhone);
    if (row < 0) return;
    const QRect rowRect = m_view->visualRect(m_model->index(row));
    m_menuSlot->setGeometry(0, rowRect.top() + m_painter.rowHeight(), m_view->viewport()->width(), menuShownHeight());
    m_menu->setGeometry(0, 0, m_view->viewport()->width(), qMax(0, m_menu->sizeHint().height()));
}

int AnimatedContactList::menuShownHeight() const {
    if (!m_menu) return 0;
    const double opened = qBound(0.0, double(nowMs() - m_menuOpenedMs) / double(kMenuOpeningMs), 1.0);
    // A 300 px menu 50 ms after opening shows 0.25 of itself, 75 px. The qMax covers a size hint
    // that is not valid and therefore negative.
    return qRound(qMax(0, m_menu->sizeHint().height()) * opened);
}

bool AnimatedContactList::isMenuOpening() const {
    return m_menu && nowMs() - m_menuOpenedMs < kMenuOpeningMs;
}

// Only the first phone of a batch starts the timer, so the rows painted together end up in one
// follow() call. The exchange empties the batch before that call, and a phone added from then on
// starts a new one.
void AnimatedContactList::followLater(const QString &phone) {
    if (m_toFollow.isEmpty()) {
        QTimer::singleShot(0, this, [this] { m_lastMessages->follow(std::exchange(m_toFollow, {})); });
    }
    if (!m_toFollow.contains(phone)) m_toFollow.append(phone);
}

void AnimatedContactList::followFirstScreen() {
    // The viewport may not have its final size yet, so the screen's height is used if larger. At
    // 1000 px and 72 px a row this gives 13 + 1 = 14 rows, the extra one for a row cut off at the
    // edge.
    const int height = std::max(m_view->viewport()->height(), screen() ? screen()->availableGeometry().height() : 0);
    const int rows = std::min(m_model->rowCount(), height / std::max(1, m_painter.rowHeight()) + 1);
    QStringList phones;
    phones.reserve(rows);
    for (int row = 0; row < rows; ++row) phones.append(m_model->rowAt(row).contact->phone);
    m_lastMessages->follow(phones);
}

void AnimatedContactList::startFrames() {
    // A running timer is left alone, as restarting it on every change would keep pushing the next
    // frame back.
    if (!m_frames->isActive()) m_frames->start(kFrameInterval, true);
}

void AnimatedContactList::nextFrame() {
    const qint64 now = nowMs();
    // Taken before the model advances: the frame in which a movement ends must still lay the rows
    // out once more at their final heights.
    const bool animating = m_model->isAnimating() || m_menuGrowing;
    m_menuGrowing = isMenuOpening();
    m_model->advance(now);
    if (animating) {
        m_delegate->heightsChanged();
        placeMenu();
    }
    const bool busy = m_model->isAnimating() || m_menuGrowing || m_highlight.isFading(now) || m_spinnerShown;
    // Cleared after `busy` has read it and before the repaint, which sets it again if a spinner is
    // still visible.
    m_spinnerShown = false;
    m_view->viewport()->update();
    if (!busy && !animating) m_frames->stop();
}

} // namespace velorin
