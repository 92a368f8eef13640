#pragma once

#include <QColor>

class QLabel;
class QWidget;

namespace velorin {

// A widget's own background, painted under its children. Set through the
// palette: a style sheet of the widget's own would stop the root's sheet
// from reaching the children in some orders of setting them.
void fillBackground(QWidget *widget, QColor color);
// A label in a colour of its own (an error in red), above the root's text colour.
void setTextColor(QLabel *label, QColor color);

} // namespace velorin
