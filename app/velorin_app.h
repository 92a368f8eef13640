#pragma once

#include <QWidget>

namespace velorin {

class CustomKeyboardOverlay;
class CustomKeyboardTarget;
class Navigator;
class OverlayHost;
class Typography;
class UiSettings;

// The root of the screens: always the dark theme, text at the stored text
// scale (following every change of it), the root navigator and the overlays
// above it. Esc means back: dismiss the top drawer, dialog or sheet, else pop
// the page; while the on-screen keyboard is switched on and a field inside
// holds the focus, back only releases the focus, which hides the keyboard.
// The on-screen keyboard lies above every page and overlay, fed by the field
// that `keyboardTarget` names.
class VelorinApp : public QWidget {
    Q_OBJECT
public:
    // `settings` and `keyboardTarget` outlive the root.
    VelorinApp(UiSettings &settings, CustomKeyboardTarget &keyboardTarget, QWidget *parent = nullptr);

    Navigator *navigator() const { return m_navigator; }
    OverlayHost *overlays() const { return m_overlays; }
    Typography *typography() const { return m_typography; }
    CustomKeyboardOverlay *keyboardOverlay() const { return m_keyboard; }

    void back();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The focus held inside the root, or null.
    QWidget *focusedInside() const;

    UiSettings &m_settings;
    Typography *m_typography;
    Navigator *m_navigator;
    OverlayHost *m_overlays;
    CustomKeyboardOverlay *m_keyboard;
};

} // namespace velorin
