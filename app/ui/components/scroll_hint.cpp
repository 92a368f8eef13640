/*
 * Lays a fading strip with an arrow over the bottom edge of a scroll area while there is more to
 * scroll to. Scrolling, a new range and a resize of the area all lead to follow(), which works out
 * place and visibility afresh, so no earlier state can go stale.
 */
#include "ui/components/scroll_hint.h"

#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

namespace velorin {

namespace {
constexpr int kArrowPx = 20;
} // namespace

ScrollHint::ScrollHint(QAbstractScrollArea *area) : QWidget(area), m_area(area) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollHint::follow);
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ScrollHint::follow);
    // A resize need not change the scroll bar's value or range, so its signals alone could leave
    // the strip at the old place or width.
    area->installEventFilter(this);
    follow();
}

void ScrollHint::follow() {
    const QRect inside = m_area->contentsRect();
    // QRect::bottom() is the last row inside, hence the + 1: rows 0 to 99 put the strip at y = 72,
    // covering 72 to 99.
    setGeometry(inside.left(), inside.bottom() + 1 - kHeight, inside.width(), kHeight);
    const QScrollBar *bar = m_area->verticalScrollBar();
    setVisible(showsFor(bar->maximum(), bar->value()));
    raise();
}

bool ScrollHint::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_area && event->type() == QEvent::Resize) follow();
    // The event is only observed; the base class returns false, so the area still handles its own
    // resize.
    return QWidget::eventFilter(watched, event);
}

void ScrollHint::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QLinearGradient shade(0, 0, 0, height());
    const QColor background = QColor::fromRgba(kDialogBackground);
    QColor clear = background;
    clear.setAlpha(0);
    shade.setColorAt(0, clear);
    shade.setColorAt(1, background);
    painter.fillRect(rect(), shade);
    const QRectF arrow(0, height() - kArrowPx, width(), kArrowPx);
    MaterialIcons::paint(painter, arrow, "keyboard_arrow_down", kArrowPx, QColor(255, 255, 255, 150));
}

} // namespace velorin
