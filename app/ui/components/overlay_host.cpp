/*
 * Opens overlays over one root and keeps them in order. The public openers go through `show`,
 * which records the overlay, lays it out, sets its visibility and restacks; some then adjust it.
 * `overlays` filters and sorts the recorded list, and back, concealing, resizing and restacking
 * all work from its result. A dismissed overlay removes itself from the list through its signal.
 */
#include "ui/components/overlay_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace velorin {

namespace {

constexpr int kSnackbarIconSize = 20;
constexpr int kSnackbarSpacing = 12;

QWidget *snackbarContent(const Snackbar &snackbar, const std::function<void()> &dismiss) {
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSnackbarSpacing);
    if (!snackbar.icon.isNull()) {
        auto *icon = new QLabel(content);
        icon->setPixmap(snackbar.icon.pixmap(kSnackbarIconSize, kSnackbarIconSize));
        row->addWidget(icon);
    }
    auto *text = new QLabel(snackbar.text, content);
    // Notices carry names and failures from outside.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    if (!snackbar.actionLabel.isEmpty()) {
        auto *action = new QPushButton(snackbar.actionLabel, content);
        action->setProperty("variant", QStringLiteral("text"));
        action->setCursor(Qt::PointingHandCursor);
        // Dismissing first lets the action run with this notice already gone from `overlays`. The
        // button is deleted later, from the event loop, so the captured callback is still alive
        // when it is called.
        QObject::connect(action, &QPushButton::clicked, content, [onAction = snackbar.onAction, dismiss] {
            dismiss();
            if (onAction) onAction();
        });
        row->addWidget(action);
    }
    return content;
}

} // namespace

OverlayHost::OverlayHost(QWidget *root) : QObject(root), m_root(root) {
    root->installEventFilter(this);
}

Overlay *OverlayHost::showDialog(QWidget *content) {
    return show(Overlay::Kind::dialog, content);
}

Overlay *OverlayHost::showBottomSheet(QWidget *content) {
    return show(Overlay::Kind::bottomSheet, content);
}

Overlay *OverlayHost::showFullWindow(QWidget *content) {
    auto *overlay = show(Overlay::Kind::fullWindow, content);
    overlay->setBarrierDismissible(false);
    return overlay;
}

Overlay *OverlayHost::openDrawer(QWidget *content, int width) {
    auto *overlay = show(Overlay::Kind::drawer, content);
    // `show` has already laid the drawer out at its default width; this lays it out again at the
    // wanted one.
    overlay->setDrawerWidth(width);
    return overlay;
}

Overlay *OverlayHost::showSnackbar(const Snackbar &snackbar) {
    if (m_snackbar) m_snackbar->dismiss();
    // The content has to exist before its overlay, so the callback captures an empty holder that
    // is filled once `show` returns. The QPointer inside turns null when the overlay is deleted.
    auto shown = std::make_shared<QPointer<Overlay>>();
    auto *overlay = show(Overlay::Kind::snackbar, snackbarContent(snackbar, [shown] {
                             if (*shown) (*shown)->dismiss();
                         }));
    *shown = overlay;
    m_snackbar = overlay;
    // With the overlay as context, the timer does nothing once it is deleted, and a notice already
    // dismissed ignores the second call.
    if (!snackbar.persistent) QTimer::singleShot(snackbar.duration, overlay, &Overlay::dismiss);
    return overlay;
}

Overlay *OverlayHost::showAccentPicker(QWidget *content, QPoint anchor) {
    auto *overlay = show(Overlay::Kind::accentPicker, content);
    overlay->setAnchor(anchor);
    return overlay;
}

Overlay *OverlayHost::showKeyboard(QWidget *keyboard) {
    return show(Overlay::Kind::keyboard, keyboard);
}

Overlay *OverlayHost::show(Overlay::Kind kind, QWidget *content) {
    auto *overlay = new Overlay(kind, content, m_root);
    m_overlays.append(overlay);
    // An overlay destroyed without being dismissed does not pass here: its QPointer entry turns
    // null and `overlays` skips it.
    connect(overlay, &Overlay::dismissed, this, [this, overlay] {
        m_overlays.removeAll(overlay);
        Q_EMIT overlaysChanged();
    });
    // Laid out before it becomes visible, so it does not first appear at a default geometry.
    overlay->relayout();
    overlay->setVisible(inView(*overlay));
    restack();
    Q_EMIT overlaysChanged();
    return overlay;
}

bool OverlayHost::back() {
    const QList<Overlay *> shown = overlays();
    // Walks from the top down and passes over snackbars, the picker and the keyboard, so an open
    // keyboard does not stop back from closing the dialog below it.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        if (!(*it)->isModal()) continue;
        (*it)->dismiss();
        return true;
    }
    return false;
}

QList<Overlay *> OverlayHost::overlays() const {
    QList<Overlay *> shown;
    for (const QPointer<Overlay> &overlay : m_overlays)
        if (overlay && !overlay->isDismissed()) shown.append(overlay);
    // The sort must be stable to keep opening order within a layer: dialog, snackbar, sheet opened
    // in turn come out as dialog, sheet, snackbar.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Overlay *a, const Overlay *b) { return a->layer() < b->layer(); });
    return shown;
}

void OverlayHost::setConcealed(bool concealed) {
    if (concealed == m_concealed) return;
    m_concealed = concealed;
    for (Overlay *overlay : overlays()) overlay->setVisible(inView(*overlay));
    restack();
}

bool OverlayHost::inView(const Overlay &overlay) const {
    return !m_concealed || overlay.kind() == Overlay::Kind::keyboard;
}

void OverlayHost::restack() {
    // Each `raise` puts an overlay above all its siblings, so going from lowest to highest leaves
    // the top one last.
    for (Overlay *overlay : overlays()) overlay->raise();
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_root) {
        if (event->type() == QEvent::Resize) {
            for (Overlay *overlay : overlays()) overlay->relayout();
        } else if (event->type() == QEvent::ChildAdded) {
            // A page added to the root later must not cover the overlays.
            QMetaObject::invokeMethod(this, &OverlayHost::restack, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velorin
