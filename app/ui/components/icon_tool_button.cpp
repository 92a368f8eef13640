/*
 * Creates a flat icon button whose glyph is made at the same size it is shown; the parent, if
 * given, owns the button.
 */
#include "ui/components/icon_tool_button.h"

#include "ui/theme/material_icons.h"

#include <QToolButton>

namespace velorin {

QToolButton *iconToolButton(std::string_view icon, int iconSize, const QColor &colour, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(MaterialIcons::icon(icon, iconSize, colour));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace velorin
