/*
 * Shows the last pinned message of a chat in a strip and turns clicks into two callbacks.
 * setPinned() filters the list into m_pinned and updates the visibility, the text and the count of
 * the others. The close button and the mouse handler act on the last entry of that same list, so
 * they always mean the message on show. The labels let mouse events through, so a release over
 * them reaches the bar.
 */
#include "ui/chat/pinned/chat_top_pinned_bar.h"

#include "l10n/chat_texts.h"
#include "ui/components/elided_label.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QToolButton>

namespace velorin {

namespace {

constexpr QRgb kBackground = 0xE6121212;
constexpr int kIcon = 18;
constexpr double kTextSize = 14;
constexpr int kPadding = 12;

} // namespace

QString ChatTopPinnedBar::previewText(const QString &text) {
    // Cutting at 47 leaves room for the three dots: 51 units become 50, never more than the limit.
    if (text.size() <= kMaxUnits) return text;
    // Never end inside a character: half a flag or half a family shows as
    // another symbol.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(kCutUnits);
    // Steps back when the cut falls inside a character. With an emoji in units 46 and 47, counted
    // from 0, position 47 is no boundary, so the cut moves to 46.
    const qsizetype cut = characters.isAtBoundary() ? kCutUnits : characters.toPreviousBoundary();
    return text.left(cut) + QStringLiteral("...");
}

ChatTopPinnedBar::ChatTopPinnedBar(Typography &typography, AppLocalizations strings, QWidget *parent)
    : QWidget(parent), m_strings(std::move(strings)) {
    setObjectName(QStringLiteral("chatPinnedBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, 4, 4, 4);
    row->setSpacing(8);
    auto *pin = new QLabel(this);
    MaterialIcons::showIn(*pin, "push_pin", kIcon, Qt::white);
    pin->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(pin);
    m_text = new ElidedLabel(QString(), this);
    m_text->setObjectName(QStringLiteral("chatPinnedText"));
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    typography.apply(m_text, kTextSize);
    setTextColor(m_text, Qt::white);
    row->addWidget(m_text, 1);
    m_more = new QLabel(this);
    m_more->setObjectName(QStringLiteral("chatPinnedMore"));
    m_more->setAttribute(Qt::WA_TransparentForMouseEvents);
    typography.apply(m_more, kTextSize);
    setTextColor(m_more, Qt::white);
    row->addWidget(m_more);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("chatPinnedClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(MaterialIcons::icon("close", kIcon, Qt::white));
    m_close->setIconSize(QSize(kIcon, kIcon));
    connect(m_close, &QToolButton::clicked, this, [this] {
        // Only asks for the unpinning: the bar keeps showing the message until setPinned() brings
        // a new list.
        if (!m_pinned.isEmpty() && onUnpin) onUnpin(m_pinned.constLast().id);
    });
    row->addWidget(m_close);
    setCursor(Qt::PointingHandCursor);
    // An empty list hides the bar until there is something to show.
    setPinned({});
}

void ChatTopPinnedBar::setPinned(QList<Message> pinned) {
    m_pinned.clear();
    // Messages without the pinned flag are skipped and the order is kept, so the last entry is the
    // newest.
    for (auto &message : pinned)
        if (message.isPinned) m_pinned.append(std::move(message));
    setVisible(!m_pinned.isEmpty());
    // The text label keeps its old content while the bar is hidden, which is why shownText() asks
    // the list first.
    if (m_pinned.isEmpty()) return;
    m_text->setFullText(chat_texts::kPinnedMessage.in(m_strings) + previewText(m_pinned.constLast().text));
    // Three pinned messages give "+2"; a single one hides the label.
    const qsizetype others = m_pinned.size() - 1;
    m_more->setText(others > 0 ? QStringLiteral("+%1").arg(others) : QString());
    m_more->setVisible(others > 0);
}

QString ChatTopPinnedBar::shownText() const {
    return m_pinned.isEmpty() ? QString() : m_text->fullText();
}

QString ChatTopPinnedBar::moreText() const {
    // Asks whether the label would show if the bar did, so the answer does not depend on the
    // window being open.
    return m_more->isVisibleTo(this) ? m_more->text() : QString();
}

void ChatTopPinnedBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kBackground));
}

void ChatTopPinnedBar::mouseReleaseEvent(QMouseEvent *event) {
    // Qt sends the release to the widget that got the press, so dragging off the bar before
    // letting go cancels the jump.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (!m_pinned.isEmpty() && onJumpToMessage) onJumpToMessage(m_pinned.constLast().id);
}

} // namespace velorin
