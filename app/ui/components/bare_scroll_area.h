#pragma once

#include <Qt>

class QScrollArea;
class QWidget;

namespace velorin {

// A scroll area without frame or background around `content`, with a thin
// rounded bar on the dark panels. `horizontal` scrolls sideways only (a
// category strip), otherwise it scrolls down only and fits the content to
// its width.
QScrollArea *bareScrollArea(QWidget *content, Qt::Orientation orientation, QWidget *parent);

} // namespace velorin
