/*
 * Makes a styled frame fixed at one pixel high, leaving its width to the surrounding layout.
 */
#include "ui/components/divider_line.h"

#include "ui/theme/theme_constants.h"

#include <QFrame>

namespace velorin {

QWidget *dividerLine(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1").arg(cssColor(kDividerLine)));
    return line;
}

} // namespace velorin
