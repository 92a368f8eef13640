#pragma once

#include <string_view>

class QColor;
class QToolButton;
class QWidget;

namespace velorin {

// A flat button showing one glyph of the icon font at `iconSize`, with the
// pointing hand; callers name it and give it a tooltip or a fixed size.
QToolButton *iconToolButton(std::string_view icon, int iconSize, const QColor &colour, QWidget *parent);

} // namespace velorin
