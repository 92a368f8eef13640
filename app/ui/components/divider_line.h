#pragma once

class QWidget;

namespace velorin {

// The thin full-width line between the parts of a sheet, a drawer or a panel.
QWidget *dividerLine(QWidget *parent);

} // namespace velorin
