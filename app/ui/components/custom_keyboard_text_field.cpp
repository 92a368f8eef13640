/*
 * Keeps a line edit and a text controller showing the same text, caret and selection, in both
 * directions. Edits made in the field go to the controller through takeFieldValue, changes of the
 * controller come back through showControllerValue, and a shared flag stops one direction from
 * triggering the other. Gaining the focus registers the controller with the keyboard target;
 * losing it, or destruction, takes it back. The event handlers read the setting afresh as events
 * arrive, while the widget attributes are switched when the setting changes.
 */
#include "ui/components/custom_keyboard_text_field.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/text_editing_controller.h"
#include "data/services/custom_keyboard_target.h"
#include "ui/components/keyboard_tap_group.h"

#include <QKeyEvent>

namespace velorin {

namespace {

// Keys that only move the caret or the selection, or copy: allowed while the
// on-screen keyboard does the typing.
bool onlyMovesOrCopies(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) return true;
    // Shift and the keypad flag are left out of the test, so Shift+Left still extends the
    // selection; plain and Ctrl forms pass, while Alt+Left is refused.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers != Qt::NoModifier && modifiers != Qt::ControlModifier) return false;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

CustomKeyboardTextField::CustomKeyboardTextField(TextEditingController *controller, UiSettings &settings,
                                                 CustomKeyboardTarget &target, QWidget *parent)
    : QLineEdit(parent), m_controller(controller), m_settings(settings), m_target(target) {
    KeyboardTapGroup::addMember(this);
    controller->setSingleLine(true);
    showControllerValue();
    connect(controller, &TextEditingController::changed, this, &CustomKeyboardTextField::showControllerValue);
    connect(controller, &TextEditingController::submitted, this, &CustomKeyboardTextField::submitted);
    // Needed beside the caret signal: Delete removes the character after the caret without moving
    // it. The controller is updated before typed goes out, so listeners of typed find the new text
    // there.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        takeFieldValue();
        Q_EMIT typed(text);
    });
    connect(this, &QLineEdit::cursorPositionChanged, this, &CustomKeyboardTextField::takeFieldValue);
    connect(this, &QLineEdit::selectionChanged, this, &CustomKeyboardTextField::takeFieldValue);
    connect(this, &QLineEdit::returnPressed, controller, &TextEditingController::submit);
    connect(&settings.customKeyboardEnabled(), &StateValueSignals::changed, this,
            &CustomKeyboardTextField::applyKeyboardSetting);
    applyKeyboardSetting();
}

CustomKeyboardTextField::~CustomKeyboardTextField() {
    // The base destructor no longer reaches this class's focusOutEvent, so a field destroyed with
    // the focus is unregistered here.
    m_target.clearIfActive(m_controller);
}

bool CustomKeyboardTextField::keyboardOn() const {
    return m_settings.customKeyboardEnabled().get();
}

void CustomKeyboardTextField::applyKeyboardSetting() {
    const bool on = keyboardOn();
    setAttribute(Qt::WA_InputMethodEnabled, !on);
    setAcceptDrops(!on);
    setContextMenuPolicy(on ? Qt::NoContextMenu : Qt::DefaultContextMenu);
}

void CustomKeyboardTextField::showControllerValue() {
    if (m_syncing || !m_controller) return;
    const TextEditingValue &value = m_controller->value();
    m_syncing = true;
    // setText clears the undo history and sends the caret to the end, so it runs just for a real
    // difference.
    if (text() != value.text) setText(value.text);
    const int start = value.editStart();
    const int end = value.editEnd();
    // A selection made backwards, with start 2 and end 5, becomes setSelection(5, -3), which
    // leaves the caret at 2.
    if (start == end)
        setCursorPosition(start);
    else if (value.selectionBase <= value.selectionExtent)
        setSelection(start, end - start);
    else
        setSelection(end, start - end);
    m_syncing = false;
}

void CustomKeyboardTextField::takeFieldValue() {
    if (m_syncing || !m_controller) return;
    m_syncing = true;
    const int caret = cursorPosition();
    if (hasSelectedText()) {
        const int start = selectionStart();
        const int end = selectionEnd();
        // The caret sits at the end the selection grows from.
        const int base = caret == start ? end : start;
        // The caret is the extent: a selection dragged from 5 back to 2 is stored with base 5 and
        // extent 2, so showControllerValue can restore its direction.
        m_controller->setValue({text(), base, caret});
    } else {
        m_controller->setValue(TextEditingValue::withCaret(text(), caret));
    }
    m_syncing = false;
}

void CustomKeyboardTextField::focusInEvent(QFocusEvent *event) {
    QLineEdit::focusInEvent(event);
    m_target.setActive(m_controller, this);
}

void CustomKeyboardTextField::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    m_target.clearIfActive(m_controller);
}

void CustomKeyboardTextField::keyPressEvent(QKeyEvent *event) {
    if (keyboardOn() && !onlyMovesOrCopies(event)) {
        // Left to the parents: Esc still means back.
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CustomKeyboardTextField::inputMethodEvent(QInputMethodEvent *event) {
    if (keyboardOn()) {
        event->ignore();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void CustomKeyboardTextField::mousePressEvent(QMouseEvent *event) {
    // The middle button pastes the system's selection.
    if (keyboardOn() && event->button() == Qt::MiddleButton) return;
    QLineEdit::mousePressEvent(event);
}

void CustomKeyboardTextField::mouseReleaseEvent(QMouseEvent *event) {
    // QLineEdit pastes the selection on release, so dropping the press alone would not be enough.
    if (keyboardOn() && event->button() == Qt::MiddleButton) return;
    QLineEdit::mouseReleaseEvent(event);
}

} // namespace velorin
