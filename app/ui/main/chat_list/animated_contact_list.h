#pragma once

#include "core/utils/ui_timer.h"
#include "l10n/app_localizations.h"
#include "models/contact.h"
#include "ui/main/chat_list/contact_tile_highlight.h"
#include "ui/main/chat_list/contact_list_view.h"
#include "ui/main/chat_list/contact_tile_painter.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace velorin {

class AvatarPhotos;
class ChatLastMessages;
class Clock;
class ContactInlineMenu;
class ContactListModel;
class ContactPresence;
class ContactTileDelegate;
class LiveChatList;
class Providers;
class VelorinApp;

// The main screen's chat list: one painted row per chat, animated as chats
// join, leave or move (300 ms). The rows' second lines come from the chats'
// newest messages, read for the rows as they are first shown (those shown
// together in one read) and kept current by reads of only the chats a write
// touches. A tap opens the chat (its pane in the wide layout, a page
// in the narrow one) or, while sharing, chooses it; a long press or a right
// click opens the row's inline menu under it, the row growing to hold it
// over 200 ms (it closes at once).
class AnimatedContactList : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMenuOpeningMs = 200;
    static constexpr std::chrono::milliseconds kFrameInterval{16};

    // What moves the animations on: the frames' timer and the time they read.
    struct Timing {
        UiTimerSource timers = qtTimerSource();
        // None: a steady clock of the list's own, which a change of the
        // system's time does not stall.
        std::shared_ptr<const Clock> clock;
    };

    // `providers` and `root` outlive the list.
    AnimatedContactList(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);
    AnimatedContactList(Providers &providers, VelorinApp &root, Timing timing, QWidget *parent = nullptr);
    ~AnimatedContactList() override;

    // `contacts` is already filtered, in display order, each phone or group id once.
    void setContacts(const QList<SharedContact> &contacts);
    // A change of a few chats of `list`, which the rows follow: `placed`
    // take their places on it, `removed` leave.
    void applyChange(const QList<SharedContact> &placed, const QStringList &removed, const LiveChatList &list);
    // The chats on the list (not those still leaving it), in order.
    QList<SharedContact> contacts() const;
    bool isEmpty() const;

    // The row gestures, by chat.
    void tap(const QString &phone);
    void longPress(const QString &phone);

    // What the chat's row shows now; for checks without pixels.
    ContactTileLook lookOf(const QString &phone);
    ContactListView *view() const { return m_view; }
    // The inline menu open under a row, or null.
    ContactInlineMenu *openMenu() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    qint64 nowMs() const;
    // The first rows the list is given appear without animation, as do
    // rows given before the list is on screen.
    bool isAnimated() const;
    ContactTileLook lookAt(int row);
    int heightAt(int row) const;
    // The rows whose height is not the plain one: joining, leaving, or with the menu under them.
    ContactListView::RowHeights rowHeights() const;
    // Rows whose look changed without a change of the list.
    void refreshRows(const QStringList &phones);
    void refreshAll();
    void followExpandedPhone();
    void placeMenu();
    // How much of the open menu shows while its row grows to hold it.
    int menuShownHeight() const;
    bool isMenuOpening() const;
    void startFrames();
    // The chat's newest message is read with the others asked for in this turn of the event loop.
    void followLater(const QString &phone);
    // Asks at once for the newest messages of the rows a screen can show.
    void followFirstScreen();
    void nextFrame();

    Providers &m_providers;
    VelorinApp &m_root;
    const AppLocalizations m_strings;
    ContactTilePainter m_painter;
    ContactTileHighlight m_highlight;
    ContactListModel *m_model;
    ContactListView *m_view;
    ContactTileDelegate *m_delegate;
    ChatLastMessages *m_lastMessages;
    QStringList m_toFollow;
    ContactPresence *m_presence;
    AvatarPhotos *m_photos;
    QPointer<QWidget> m_menuSlot;
    QPointer<ContactInlineMenu> m_menu;
    qint64 m_menuOpenedMs = 0;
    bool m_menuGrowing = false;
    QString m_menuPhone;
    QString m_hoveredPhone;
    std::shared_ptr<const Clock> m_clock;
    std::unique_ptr<UiTimer> m_frames;
    bool m_shown = false;
    bool m_filled = false;
    bool m_spinnerShown = false;
};

} // namespace velorin
