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

} // namespace velorin::test
