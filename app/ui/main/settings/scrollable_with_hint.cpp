/*
 * Wraps a column in a vertical scroll area and fades an arrow in while more can be scrolled to.
 * Scrolling, range changes and resizes all lead to onScroll(), which starts a fade only when the
 * answer differs from m_moreBelow. The arrow is hidden by opacity alone, so it keeps its strip in
 * the layout and the rows do not shift.
 */
#include "ui/main/settings/scrollable_with_hint.h"

#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velorin {

namespace {
constexpr int kArrowSize = 28;
} // namespace

ScrollableWithHint::ScrollableWithHint(QWidget *column, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    // The scroll area takes ownership of the column.
    m_scroll->setWidget(column);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    layout->addWidget(m_scroll, 1);

    // In a strip of its own under the rows: over them it would cover a
    // label once the text is scaled up.
    m_arrow = new QLabel(this);
    m_arrow->setObjectName(QStringLiteral("moreBelowArrow"));
    m_arrow->setFixedSize(kArrowSize, kArrowSize);
    MaterialIcons::showIn(*m_arrow, "keyboard_arrow_down", kArrowSize, QColor::fromRgba(kMutedText));
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_arrow, 0, Qt::AlignHCenter);
    m_fade = new QGraphicsOpacityEffect(m_arrow);
    // Must match the initial m_moreBelow of false, because onScroll() does nothing while the state
    // is unchanged.
    m_fade->setOpacity(0);
    m_arrow->setGraphicsEffect(m_fade);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kFadeMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_fade->setOpacity(value.toDouble()); });

    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollableWithHint::onScroll);
    // The column can grow or shrink without any scrolling, which changes only the range.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ScrollableWithHint::onScroll);
    // After the first frame, once the column has its size.
    QTimer::singleShot(0, this, &ScrollableWithHint::onScroll);
}

void ScrollableWithHint::onScroll() {
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // With a maximum of 300, a value of 291 still shows the arrow and 292 does not. A maximum of
    // 0, where everything fits, gives false.
    const bool more = moreBelow(bar->maximum(), bar->value());
    if (more == m_moreBelow) return;
    m_moreBelow = more;
    m_animation->stop();
    // Starts from the opacity reached so far: a fade turned round at 0.4 goes on from 0.4 instead
    // of jumping.
    m_animation->setStartValue(m_fade->opacity());
    m_animation->setEndValue(more ? 1.0 : 0.0);
    m_animation->start();
}

void ScrollableWithHint::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    onScroll();
}

} // namespace velorin
