/*
 * Finds overlays by kind, skips dismissed ones and reads their child widgets. pressDialogButton
 * builds on topDialogContent, so a button in a lower dialog is not reached.
 */
#include "support/shown_overlays.h"

#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"

#include <QLabel>
#include <QPushButton>

namespace velorin::test {

QString shownNotice(const OverlayHost &host) {
    for (Overlay *overlay : host.overlays()) {
        if (overlay->kind() != Overlay::Kind::snackbar || overlay->isDismissed()) continue;
        for (QLabel *label : overlay->findChildren<QLabel *>())
            if (!label->text().isEmpty()) return label->text();
    }
    return {};
}

QWidget *topDialogContent(const OverlayHost &host) {
    // Held in a local so that both reverse iterators belong to one list; the last overlay counts
    // as topmost.
    const auto overlays = host.overlays();
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
        if ((*it)->kind() == Overlay::Kind::dialog && !(*it)->isDismissed()) return (*it)->content();
    return nullptr;
}

bool pressDialogButton(const OverlayHost &host, const QString &text) {
    QWidget *dialog = topDialogContent(host);
    if (!dialog) return false;
    for (auto *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() != text) continue;
        // The click's handlers run inside this call, so nothing of the dialog is touched
        // afterwards.
        button->click();
        return true;
    }
    return false;
}

} // namespace velorin::test
