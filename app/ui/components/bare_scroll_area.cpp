/*
 * Wraps a widget in a styled scroll area whose bar policies and resizing depend on the direction.
 */
#include "ui/components/bare_scroll_area.h"

#include <QScrollArea>

namespace velorin {

QScrollArea *bareScrollArea(QWidget *content, Qt::Orientation orientation, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar { background: transparent; width: 6px; height: 6px; margin: 0; }"
        "QScrollBar::handle { background: rgba(255, 255, 255, 60); border-radius: 3px; min-height: 24px;"
        " min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    // Both bars are hidden here, and the content is not resized to the viewport: it keeps its own
    // width, which leaves something to scroll sideways.
    if (orientation == Qt::Horizontal) {
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
    }
    // The scroll area takes ownership of the content and deletes it along with itself.
    scroll->setWidget(content);
    return scroll;
}

} // namespace velorin
