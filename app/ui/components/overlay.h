#pragma once

#include <QWidget>

class QFrame;

namespace velorin {

// The z-layers above the pages, lowest first.
enum class OverlayLayer { drawer, modal, notice, accentPicker, keyboard };

// One thing shown above the pages: it covers the whole root when it has a
// scrim (drawer, dialog, bottom sheet; a press on the scrim dismisses it) and
// only its own frame otherwise, so presses elsewhere reach the page.
class Overlay : public QWidget {
    Q_OBJECT
public:
    // A full-window overlay (the viewers) covers the whole root on black, in
    // the layer of dialogs, and closes only through back or its own buttons.
    enum class Kind { drawer, dialog, bottomSheet, fullWindow, snackbar, accentPicker, keyboard };

    Overlay(Kind kind, QWidget *content, QWidget *root);

    Kind kind() const { return m_kind; }
    OverlayLayer layer() const;
    // Drawers, dialogs, sheets and full-window overlays: they have a scrim
    // (black for a full-window one) and back closes them.
    bool isModal() const;
    QWidget *content() const { return m_content; }
    QFrame *frame() const { return m_frame; }

    // Whether a press on the scrim dismisses it (the default); back still does.
    void setBarrierDismissible(bool dismissible) { m_barrierDismissible = dismissible; }

    // Where the accent picker floats, in root coordinates.
    void setAnchor(QPoint anchor);
    // How wide a drawer is, at most the root's width.
    void setDrawerWidth(int width);
    // How far the keyboard is slid down out of the root, as a share of its
    // height: 0 at rest, 1 out of sight.
    void setSlide(double slide);
    // Fits itself to the root's area; the host calls it on every resize.
    void relayout();

    // Hides it, announces `dismissed` once and deletes it later.
    void dismiss();
    bool isDismissed() const { return m_dismissed; }

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // Content that changes its size hint (the keyboard switching pages) is
    // laid out again at once.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect frameGeometry(const QRect &area) const;

    Kind m_kind;
    QFrame *m_frame;
    QWidget *m_content;
    QPoint m_anchor;
    int m_drawerWidth;
    double m_slide = 0;
    bool m_dismissed = false;
    bool m_barrierDismissible = true;
};

} // namespace velorin
