#pragma once

#include <QString>

namespace velorin {

// A text shown as a tooltip as the characters it is. Qt draws a tooltip that
// looks like markup as rich text, so a received name such as
// "<b>x</b><img src=…>" would show bold, with a local picture in it; every
// tooltip that may hold another party's text goes through here. A text
// longer than one line holds shows its start: Qt lays a tooltip out whole
// when it shows. Empty stays empty (no tooltip).
QString plainToolTip(const QString &text);

} // namespace velorin
