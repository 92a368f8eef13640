#pragma once

#include "l10n/app_localizations.h"
#include "ui/chat/header/chat_header_overflow_menu.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace velorin {

class ChatHeaderAvatar;
class ElidedLabel;
class MediaCache;
class OverlayHost;
class Typography;

// Who the chat is; fixed while the chat is open.
struct ChatHeaderIdentity {
    QString name;
    // The peer's phone digits, or the group id.
    QString roomId;
    std::optional<QString> photoUrl;
    bool isGroup = false;
};

// What changes while the chat is open.
struct ChatHeaderState {
    bool isOnline = false;
    bool isTyping = false;
    bool isSearching = false;
    int searchResultCount = 0;
    // The current match, from 0.
    int searchResultIndex = 0;
};

// Everything the bar can ask of the chat screen. A call button or a menu
// entry whose action is empty is not shown.
struct ChatHeaderActions {
    std::function<void()> onBack;
    std::function<void()> onAudioCall;
    std::function<void()> onVideoCall;
    std::function<void()> onPreviousResult;
    std::function<void()> onNextResult;
    std::function<void(const QString &photoUrl)> onShowPhoto;
    ChatHeaderMenuActions menu;
};

// What the bar needs from the program.
struct ChatHeaderServices {
    std::shared_ptr<MediaCache> mediaCache;
    OverlayHost *overlays = nullptr;
    Typography *typography = nullptr;
    AppLocalizations strings = AppLocalizationsEn();
};

// The bar at the top of the conversation, 72 px high on the wallpaper's
// first colour at 90 %: back, the chat's avatar, its name (the id when it
// has none) with "typing…" under it, and on the right the call buttons and
// the menu, or while searching the match counter with previous, next and
// close. It keeps no state of its own: the chat screen sets it and the bar
// only shows it and calls the actions.
class ChatHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 72;
    static constexpr double kBackgroundOpacity = 0.9;

    ChatHeader(ChatHeaderServices services, ChatHeaderIdentity identity, ChatHeaderActions actions,
               QWidget *parent = nullptr);

    void setState(const ChatHeaderState &state);
    // The wallpaper's first colour; the bar lays it at 90 % under itself.
    void setBackgroundColor(const QColor &color);

    QString title() const;
    QString typingText() const;
    // "2/3" while searching with matches, else empty.
    QString counterText() const;
    ChatHeaderAvatar *avatar() const { return m_avatar; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildIdentityRow();
    QWidget *buildRightIcons();
    QToolButton *iconButton(const char *icon, const QString &tooltip, const QString &objectName,
                            const std::function<void()> &action);
    void updateSearchButtons();

    ChatHeaderServices m_services;
    ChatHeaderIdentity m_identity;
    ChatHeaderActions m_actions;
    ChatHeaderState m_state;
    QColor m_background;

    ChatHeaderAvatar *m_avatar = nullptr;
    ElidedLabel *m_title = nullptr;
    QLabel *m_typing = nullptr;
    QWidget *m_normalIcons = nullptr;
    QWidget *m_searchIcons = nullptr;
    QLabel *m_counter = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
};

} // namespace velorin
