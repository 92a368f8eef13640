/*
 * Keeps the controller and its field together as one target, in guarded pointers that turn null
 * when the object behind them is destroyed.
 */
#include "data/services/custom_keyboard_target.h"

namespace velorin {

void CustomKeyboardTarget::setActive(TextEditingController *controller, QWidget *focusNode) {
    if (controller == m_controller && focusNode == m_focusNode) return;
    m_controller = controller;
    m_focusNode = focusNode;
    Q_EMIT changed();
}

void CustomKeyboardTarget::clearIfActive(const TextEditingController *controller) {
    // Without the null check, a null argument would match an empty target and announce a change.
    if (!m_controller || controller != m_controller) return;
    forceClear();
}

void CustomKeyboardTarget::forceClear() {
    m_controller = nullptr;
    m_focusNode = nullptr;
    Q_EMIT changed();
}

bool CustomKeyboardTarget::hasTarget() const {
    return m_controller && m_focusNode && m_focusNode->hasFocus();
}

} // namespace velorin
