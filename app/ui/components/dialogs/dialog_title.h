#pragma once

class QLabel;
class QString;
class QWidget;

namespace velorin {

class Typography;

// The title of every dialog, in one style: white, 22 px before the text
// scale, regular weight, wrapping.
QLabel *dialogTitle(const QString &text, Typography &typography, QWidget *parent);

} // namespace velorin
