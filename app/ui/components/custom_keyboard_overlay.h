#pragma once

#include "core/utils/ui_timer.h"
#include "l10n/app_localizations.h"

#include <QObject>
#include <QPointer>

#include <chrono>

class QVariantAnimation;

namespace velorin {

class CustomKeyboard;
class CustomKeyboardTarget;
class Overlay;
class OverlayHost;
class TextEditingController;
class UiSettings;

// The on-screen keyboard at the bottom of the whole window, above every
// page and dialog: it slides in while the keyboard is switched on and a
// field fed by it has the focus, and slides out otherwise, still showing the
// field it served. It is made the first time it is needed and then stays,
// keeping its layout and shift for the next field. The pages are not
// resized for it: it covers their lower part.
class CustomKeyboardOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSlide{180};

    // Everything given outlives the overlay.
    CustomKeyboardOverlay(UiSettings &settings, CustomKeyboardTarget &target, OverlayHost &overlays,
                          AppLocalizations strings, QObject *parent = nullptr);
    ~CustomKeyboardOverlay() override;

    // Whether the keyboard should be in view.
    static bool isWanted(bool switchedOn, bool targetHasFocus, bool targetHasController);

    // Tests shorten the slide (0: at once) and drive the keyboard's timers.
    void setSlideDuration(std::chrono::milliseconds duration) { m_slideDuration = duration; }
    void setTimerSource(UiTimerSource timers) { m_timers = std::move(timers); }

    // Null until a field first needed it.
    CustomKeyboard *keyboard() const;
    Overlay *overlay() const;
    // In view or sliding in.
    bool isShown() const { return m_shown; }

private:
    void update();
    void build();
    void slideTo(double slide);

    UiSettings &m_settings;
    CustomKeyboardTarget &m_target;
    OverlayHost &m_overlays;
    AppLocalizations m_strings;
    UiTimerSource m_timers = qtTimerSource();
    std::chrono::milliseconds m_slideDuration = kSlide;
    QPointer<TextEditingController> m_lastController;
    QPointer<CustomKeyboard> m_keyboard;
    QPointer<Overlay> m_overlay;
    QVariantAnimation *m_animation;
    double m_slide = 1;
    bool m_shown = false;
};

} // namespace velorin
