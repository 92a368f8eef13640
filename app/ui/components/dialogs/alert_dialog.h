#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace velorin {

class Overlay;
class OverlayHost;
class Typography;

// A dialog with a title, a text and a row of buttons at its end; each button
// closes the dialog first and then runs its action.
class AlertDialog {
public:
    struct Button {
        QString label;
        // Drawn filled; the others are text buttons.
        bool highlighted = false;
        std::function<void()> onPressed;
    };

    AlertDialog() = delete;

    // `dismissibleByScrim` false: only a button (or back) closes it.
    static Overlay *show(OverlayHost &overlays, Typography &typography, const QString &title, const QString &text,
                         QList<Button> buttons, bool dismissibleByScrim = true);
};

} // namespace velorin
