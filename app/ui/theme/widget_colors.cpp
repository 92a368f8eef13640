/*
 * Gives single widgets their own colours: a background through the palette, painted once auto-fill
 * is on, and label text through a style sheet that keeps the colour's opacity.
 */
#include "ui/theme/widget_colors.h"

#include <QLabel>
#include <QPalette>

namespace velorin {

void fillBackground(QWidget *widget, QColor color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextColor(QLabel *label, QColor color) {
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name(QColor::HexArgb)));
}

} // namespace velorin
