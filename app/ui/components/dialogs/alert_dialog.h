#pragma once

#include <QList>
#include <QRgb>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class Overlay;
class OverlayHost;
class Typography;

// The shape of the small dialogs: a title, the content under it and the
// actions in a row at the bottom right. Shown through `showIn`, it dismisses
// its overlay on `dismiss`.
class AlertDialog : public QWidget {
    Q_OBJECT
public:
    struct Button {
        QString label;
        // Drawn filled; the others are text buttons.
        bool highlighted = false;
        std::function<void()> onPressed;
    };

    // A title, a text and `buttons`; each button closes the dialog first and
    // then runs its action. `dismissibleByScrim` false: only a button (or
    // back) closes it.
    static Overlay *show(OverlayHost &overlays, Typography &typography, const QString &title, const QString &text,
                         QList<Button> buttons, bool dismissibleByScrim = true);

    AlertDialog(const QString &title, Typography &typography, QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QVBoxLayout *content() const { return m_content; }
    Typography &typography() const { return m_typography; }

    // A grey text button.
    QPushButton *addTextButton(const QString &label);
    // A filled button, in the primary blue unless another colour is given.
    QPushButton *addFilledButton(const QString &label, QRgb color);
    // A wrapping text of `logicalPx` in white at `opacity`.
    QLabel *addText(const QString &text, double logicalPx, double opacity);

    Overlay *showIn(OverlayHost &overlays);
    // Dismisses the overlay it is shown in.
    void dismiss();

Q_SIGNALS:
    void closeRequested();

private:
    Typography &m_typography;
    QLabel *m_title;
    QVBoxLayout *m_content;
    QHBoxLayout *m_actions;
};

} // namespace velorin
