#pragma once

#include <QString>

class QWidget;

namespace velorin {
class OverlayHost;
} // namespace velorin

namespace velorin::test {

// What the overlays over `host` show, read as a person would see them.
// The text of the snackbar still shown, empty when none.
QString shownNotice(const OverlayHost &host);
// The content of the topmost dialog still shown, null when none.
QWidget *topDialogContent(const OverlayHost &host);
// Presses the button labelled `text` in the topmost dialog, as the user
// would; false when no dialog shows or it has no such button.
bool pressDialogButton(const OverlayHost &host, const QString &text);

} // namespace velorin::test
