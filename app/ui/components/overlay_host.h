#pragma once

#include "ui/components/overlay.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace velorin {

// What a snackbar shows and how long.
struct Snackbar {
    QString text;
    QIcon icon;
    // No action when empty.
    QString actionLabel;
    std::function<void()> onAction;
    std::chrono::milliseconds duration{4000};
    // Stays until the user (or its action) dismisses it, whatever the duration.
    bool persistent = false;
};

// Everything that lies above the pages of one root, never a window of its
// own: the drawer, dialogs and bottom sheets (over a 54 % scrim; a press on
// the scrim dismisses them), snackbars, the keyboard's accent picker and the
// on-screen keyboard, stacked in that order above the root's other children.
// Back (Esc) dismisses the top drawer, dialog or sheet. The root is usually
// the app's root; a screen may host overlays over its own area too (the
// drawer of the main screen covers only that screen).
class OverlayHost : public QObject {
    Q_OBJECT
public:
    explicit OverlayHost(QWidget *root);

    // Each takes ownership of `content`, shows it and returns its overlay.
    Overlay *showDialog(QWidget *content);
    Overlay *showBottomSheet(QWidget *content);
    // Over the whole root on black, content filling it.
    Overlay *showFullWindow(QWidget *content);
    // At the left edge, `width` wide (at most the root's width).
    Overlay *openDrawer(QWidget *content, int width);
    // One at a time: a new snackbar replaces the one shown.
    Overlay *showSnackbar(const Snackbar &snackbar);
    // Floats above `anchor` (root coordinates), kept inside the root.
    Overlay *showAccentPicker(QWidget *content, QPoint anchor);
    // Pinned to the bottom edge across the full width.
    Overlay *showKeyboard(QWidget *keyboard);

    QWidget *root() const { return m_root; }

    // Dismisses the top drawer, dialog or sheet; false when there is none.
    bool back();
    // Shown overlays from the lowest to the top one.
    QList<Overlay *> overlays() const;

    // While concealed, no overlay is in view but the on-screen keyboard,
    // those opened meanwhile included (the app lock covers the program);
    // they stay open and come back into view when revealed.
    void setConcealed(bool concealed);

Q_SIGNALS:
    void overlaysChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Overlay *show(Overlay::Kind kind, QWidget *content);
    // Raises the overlays above the pages, layer by layer, each layer in the
    // order its overlays were shown.
    void restack();

    // Whether `overlay` is in view now.
    bool inView(const Overlay &overlay) const;

    QWidget *m_root;
    QList<QPointer<Overlay>> m_overlays;
    QPointer<Overlay> m_snackbar;
    bool m_concealed = false;
};

} // namespace velorin
