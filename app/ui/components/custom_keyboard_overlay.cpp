/*
 * Shows the keyboard while the setting is on and the focused field has a text controller, and
 * slides it out otherwise. Changes of the target or the setting lead to update, which builds the
 * keyboard on first need, hands it the controller and starts a slide if the answer changed. The
 * slide value runs between 1, out of sight, and 0, fully shown.
 */
#include "ui/components/custom_keyboard_overlay.h"

#include "composition/providers/ui_providers.h"
#include "data/services/custom_keyboard_target.h"
#include "ui/components/custom_keyboard.h"
#include "ui/components/overlay_host.h"

#include <QEasingCurve>
#include <QVariantAnimation>

namespace velorin {

CustomKeyboardOverlay::CustomKeyboardOverlay(UiSettings &settings, CustomKeyboardTarget &target,
                                             OverlayHost &overlays, AppLocalizations strings, QObject *parent)
    : QObject(parent), m_settings(settings), m_target(target), m_overlays(overlays), m_strings(strings),
      m_animation(new QVariantAnimation(this)) {
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_slide = value.toDouble();
        if (m_overlay) m_overlay->setSlide(m_slide);
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Out of sight it costs no painting and drops a press it was holding.
        if (m_overlay && !m_shown) m_overlay->hide();
    });
    connect(&target, &CustomKeyboardTarget::changed, this, &CustomKeyboardOverlay::update);
    connect(&settings.customKeyboardEnabled(), &StateValueSignals::changed, this, &CustomKeyboardOverlay::update);
}

CustomKeyboardOverlay::~CustomKeyboardOverlay() = default;

CustomKeyboard *CustomKeyboardOverlay::keyboard() const {
    return m_keyboard;
}

Overlay *CustomKeyboardOverlay::overlay() const {
    return m_overlay;
}

bool CustomKeyboardOverlay::isWanted(bool switchedOn, bool targetHasFocus, bool targetHasController) {
    return switchedOn && targetHasFocus && targetHasController;
}

void CustomKeyboardOverlay::update() {
    const bool wanted =
        isWanted(m_settings.customKeyboardEnabled().get(), m_target.hasTarget(), m_target.controller() != nullptr);
    // Not cleared when the field goes, so the keyboard stays attached to the last controller while
    // it slides out.
    if (wanted) m_lastController = m_target.controller();
    // Before any field wanted it, the keyboard takes no room at all.
    if (!m_keyboard && !m_lastController) return;
    if (!m_keyboard) build();
    m_keyboard->setController(m_lastController);
    // Going from one field to another swaps the controller without a new slide.
    if (wanted == m_shown) return;
    m_shown = wanted;
    slideTo(wanted ? 0 : 1);
}

void CustomKeyboardOverlay::build() {
    m_keyboard = new CustomKeyboard(m_settings, m_strings, &m_overlays, m_timers);
    m_overlay = m_overlays.showKeyboard(m_keyboard);
    m_overlay->setSlide(m_slide);
}

void CustomKeyboardOverlay::slideTo(double slide) {
    if (!m_overlay) return;
    // Presses are refused from the moment the slide out begins, not when it ends.
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents, !m_shown);
    if (m_shown) m_overlay->show();
    m_animation->stop();
    // No animation runs here, so the hiding otherwise left to the finished handler is done at
    // once.
    if (m_slideDuration.count() <= 0) {
        m_slide = slide;
        m_overlay->setSlide(slide);
        if (!m_shown) m_overlay->hide();
        return;
    }
    m_animation->setDuration(int(m_slideDuration.count()));
    // Starting from the current slide lets an interrupted one turn back without a jump: stopped at
    // 0.4 on its way in, it goes out from 0.4 to 1.
    m_animation->setStartValue(m_slide);
    m_animation->setEndValue(slide);
    m_animation->start();
}

} // namespace velorin
