/*
 * Builds the bar across the top of a chat and shows the state it is handed. Construction creates
 * two groups of icons for the right side, one for normal use and one for searching, and setState
 * switches between them by visibility without rebuilding anything. Button clicks go to the actions
 * passed in at construction and change nothing here, so the owner reacts and calls setState again.
 * The identity is read while building, which fixes the title and the choice of call buttons for
 * the life of the bar.
 */
#include "ui/chat/header/chat_header.h"

#include "l10n/chat_header_texts.h"
#include "l10n/chat_texts.h"
#include "ui/chat/header/chat_header_avatar.h"
#include "ui/components/elided_label.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

namespace texts = chat_header_texts;

constexpr int kSideMargin = 12;
constexpr int kVerticalMargin = 8;
constexpr int kBackIcon = 24;
constexpr int kBackArea = 40;
constexpr int kButtonIcon = 24;
constexpr int kButtonArea = 40;
constexpr int kAvatarGap = 8;
constexpr int kTitleGap = 12;
constexpr double kNameSize = 17;
constexpr double kTypingSize = 12;
constexpr double kCounterSize = 14;
constexpr QRgb kTypingColour = 0xB3FFFFFF;
constexpr QRgb kDisabledColour = 0x3DFFFFFF;

} // namespace

// The build functions read the members, since the parameters have been moved from by the time the
// body runs.
ChatHeader::ChatHeader(ChatHeaderServices services, ChatHeaderIdentity identity, ChatHeaderActions actions,
                       QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_identity(std::move(identity)),
      m_actions(std::move(actions)), m_background(Qt::black) {
    setObjectName(QStringLiteral("chatHeader"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kSideMargin, kVerticalMargin, kSideMargin, kVerticalMargin);
    row->setSpacing(0);
    // The stretch of 1 gives the identity row all spare width, while the icons on the right keep
    // the size they ask for.
    row->addWidget(buildIdentityRow(), 1);
    row->addWidget(buildRightIcons());
    // Has to come after both build calls, because it touches widgets from each. The default state
    // hides the typing line and the search icons.
    setState(m_state);
}

QSize ChatHeader::sizeHint() const {
    return {QWidget::sizeHint().width(), kHeight};
}

// The button starts as a child of the header and moves to the right container when the caller adds
// it to a layout there.
QToolButton *ChatHeader::iconButton(const char *icon, const QString &tooltip, const QString &objectName,
                                    const std::function<void()> &action) {
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    // Disabled, the icon is the bar's own dim white rather than the style's grey.
    QIcon symbol = MaterialIcons::icon(icon, kButtonIcon, Qt::white);
    symbol.addPixmap(MaterialIcons::pixmap(icon, kButtonIcon, QColor::fromRgba(kDisabledColour)), QIcon::Disabled);
    button->setIcon(symbol);
    button->setIconSize(QSize(kButtonIcon, kButtonIcon));
    button->setFixedSize(kButtonArea, kButtonArea);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    // The lambda holds its own copy of the action. An empty one makes the click do nothing instead
    // of throwing.
    connect(button, &QToolButton::clicked, this, [action] {
        if (action) action();
    });
    return button;
}

QWidget *ChatHeader::buildIdentityRow() {
    auto *part = new QWidget(this);
    auto *row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *back = iconButton("arrow_back", chat_texts::kBack.in(m_services.strings), QStringLiteral("chatBack"),
                            m_actions.onBack);
    back->setIconSize(QSize(kBackIcon, kBackIcon));
    back->setFixedSize(kBackArea, kBackArea);
    // Half of the 40 px side, so a radius of 20 rounds the button to a circle.
    back->setStyleSheet(QStringLiteral("QToolButton { border-radius: %1px; }").arg(kBackArea / 2));
    row->addWidget(back);
    row->addSpacing(kAvatarGap);

    m_avatar = new ChatHeaderAvatar(m_services.mediaCache, m_identity.roomId, m_identity.photoUrl,
                                    m_identity.isGroup, part);
    m_avatar->showZoomedPhoto = m_actions.onShowPhoto;
    row->addWidget(m_avatar);
    row->addSpacing(kTitleGap);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Together with the stretch at the end this centres the text vertically. A hidden typing line
    // takes no space, so the name sits in the middle alone and moves up when the line appears.
    column->addStretch(1);
    m_title = new ElidedLabel(m_identity.name.isEmpty() ? m_identity.roomId : m_identity.name, part);
    m_title->setObjectName(QStringLiteral("chatTitle"));
    m_services.typography->apply(m_title, kNameSize);
    // Taking the font back after apply and changing only its weight keeps the rest of it as it was
    // set.
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    setTextColor(m_title, Qt::white);
    column->addWidget(m_title);
    m_typing = new QLabel(texts::kTyping.in(m_services.strings), part);
    m_typing->setObjectName(QStringLiteral("chatTyping"));
    m_services.typography->apply(m_typing, kTypingSize);
    setTextColor(m_typing, QColor::fromRgba(kTypingColour));
    column->addWidget(m_typing);
    column->addStretch(1);
    row->addLayout(column, 1);
    return part;
}

QWidget *ChatHeader::buildRightIcons() {
    auto *part = new QWidget(this);
    auto *row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_searchIcons = new QWidget(part);
    auto *search = new QHBoxLayout(m_searchIcons);
    search->setContentsMargins(0, 0, 0, 0);
    search->setSpacing(0);
    m_counter = new QLabel(m_searchIcons);
    m_counter->setObjectName(QStringLiteral("chatSearchCounter"));
    m_services.typography->apply(m_counter, kCounterSize);
    setTextColor(m_counter, Qt::white);
    search->addWidget(m_counter);
    m_previous = iconButton("keyboard_arrow_up", texts::kPrevious.in(m_services.strings),
                            QStringLiteral("chatSearchPrevious"), m_actions.onPreviousResult);
    m_next = iconButton("keyboard_arrow_down", texts::kNext.in(m_services.strings), QStringLiteral("chatSearchNext"),
                        m_actions.onNextResult);
    search->addWidget(m_previous);
    search->addWidget(m_next);
    // Runs the same toggle the menu is given. The icons stay until the owner calls setState with
    // isSearching false.
    search->addWidget(iconButton("close", texts::kCloseSearch.in(m_services.strings),
                                 QStringLiteral("chatSearchClose"), m_actions.menu.onToggleSearch));
    row->addWidget(m_searchIcons);

    m_normalIcons = new QWidget(part);
    auto *normal = new QHBoxLayout(m_normalIcons);
    normal->setContentsMargins(0, 0, 0, 0);
    normal->setSpacing(0);
    // Calling a group is not offered: a call to a group id never connects.
    if (!m_identity.isGroup && m_actions.onAudioCall)
        normal->addWidget(iconButton("phone", texts::kVoiceCall.in(m_services.strings),
                                     QStringLiteral("chatVoiceCall"), m_actions.onAudioCall));
    // Tested apart from the voice call, so either button can be offered without the other.
    if (!m_identity.isGroup && m_actions.onVideoCall)
        normal->addWidget(iconButton("videocam", texts::kVideoCall.in(m_services.strings),
                                     QStringLiteral("chatVideoCall"), m_actions.onVideoCall));
    auto *menu = new ChatHeaderOverflowMenu(m_services.overlays, m_services.strings, m_identity.isGroup,
                                            m_actions.menu, m_normalIcons);
    // The same area as the icon buttons, so the menu lines up with them.
    menu->setFixedSize(kButtonArea, kButtonArea);
    normal->addWidget(menu);
    row->addWidget(m_normalIcons);
    return part;
}

// Replaces the whole state, so a field the caller leaves at its default is reset as well. It must
// be stored first, because counterText and updateSearchButtons read m_state and not the parameter.
void ChatHeader::setState(const ChatHeaderState &state) {
    m_state = state;
    m_avatar->setOnline(state.isOnline);
    m_typing->setVisible(state.isTyping);
    m_normalIcons->setVisible(!state.isSearching);
    m_searchIcons->setVisible(state.isSearching);
    m_counter->setText(counterText());
    m_counter->setVisible(!m_counter->text().isEmpty());
    updateSearchButtons();
}

void ChatHeader::updateSearchButtons() {
    // One match is enough to enable both buttons, and the index plays no part, so what happens
    // past the first or last match is up to the actions.
    const bool enabled = m_state.searchResultCount > 0;
    m_previous->setEnabled(enabled);
    m_next->setEnabled(enabled);
}

void ChatHeader::setBackgroundColor(const QColor &color) {
    m_background = color;
    update();
}

QString ChatHeader::title() const {
    return m_title->fullText();
}

QString ChatHeader::typingText() const {
    // Goes by the state and not by the label's visibility, which is also false while the bar
    // itself is not on screen.
    return m_state.isTyping ? m_typing->text() : QString();
}

QString ChatHeader::counterText() const {
    if (!m_state.isSearching || m_state.searchResultCount <= 0) return {};
    // The index counts from 0 and the display from 1, so index 0 of 5 matches reads "1/5". The
    // index is not checked against the count.
    return QStringLiteral("%1/%2").arg(m_state.searchResultIndex + 1).arg(m_state.searchResultCount);
}

void ChatHeader::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // A copy, so m_background keeps the colour as it was given. Its own alpha is replaced here,
    // not multiplied: a half-transparent colour is still painted at 0.9.
    QColor fill = m_background;
    fill.setAlphaF(kBackgroundOpacity);
    painter.fillRect(rect(), fill);
}

} // namespace velorin
