/*
 * Makes a plain widget clickable: a style sheet rule lights it under the pointer, and releasing
 * the left button inside it emits `clicked`.
 */
#include "ui/main/contacts/tap_row.h"

#include "ui/theme/theme_constants.h"

#include <QMouseEvent>

namespace velorin {

TapRow::TapRow(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tapRow"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // sets.
    setAttribute(Qt::WA_StyledBackground);
    // Qt style sheets write the `::` of a namespaced class as `--`.
    setStyleSheet(QStringLiteral("velorin--TapRow:hover { background: %1; }").arg(cssColor(kHoverFill)));
}

void TapRow::mouseReleaseEvent(QMouseEvent *event) {
    // A press dragged off the row and released outside does not count.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

} // namespace velorin
