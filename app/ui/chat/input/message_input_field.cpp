/*
 * Keeps a plain text editor and a shared TextEditingController in step, both ways.
 * showControllerValue() copies the controller's text and selection into the editor, and
 * takeFieldValue() copies them back after the user's changes; m_syncing stops either copy from
 * setting off the other. Focus events tell the keyboard target which controller to feed. While the
 * on-screen keyboard is on, the key, input method, mouse and paste handlers each close one way for
 * system text to get in.
 */
#include "ui/chat/input/message_input_field.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/text_editing_controller.h"
#include "data/services/custom_keyboard_target.h"
#include "ui/components/keyboard_tap_group.h"
#include "ui/theme/emoji_text.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace velorin {

namespace {

// Keys that only move the caret or the selection, or copy: allowed while the
// on-screen keyboard does the typing.
bool onlyMovesOrCopies(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) return true;
    // Shift and the keypad flag are ignored and Ctrl is allowed, so Ctrl+Shift+Left still selects
    // a word, while Alt+Left is turned down.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers != Qt::NoModifier && modifiers != Qt::ControlModifier) return false;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

bool isEnter(const QKeyEvent *event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

MessageInputField::MessageInputField(TextEditingController *controller, UiSettings &settings,
                                     CustomKeyboardTarget &target, QWidget *parent)
    : QPlainTextEdit(parent), m_controller(controller), m_settings(settings), m_target(target) {
    KeyboardTapGroup::addMember(this);
    // The on-screen keyboard's enter key sends, as the system keyboard's does.
    controller->setSingleLine(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    document()->setDocumentMargin(4);
    new ColorEmojiHighlighter(document());
    showControllerValue();
    connect(controller, &TextEditingController::changed, this, &MessageInputField::showControllerValue);
    connect(controller, &TextEditingController::submitted, this, &MessageInputField::submitted);
    // The height is fitted before the m_syncing check, because text arriving from the controller
    // needs it too. takeFieldValue() runs before typed(), so whoever listens finds the controller
    // already up to date.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        if (m_syncing) return;
        takeFieldValue();
        Q_EMIT typed(toPlainText());
    });
    // Caret moves and selections change no text, so they need their own path to the controller;
    // otherwise the on-screen keyboard would edit at an old position.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &MessageInputField::takeFieldValue);
    connect(this, &QPlainTextEdit::selectionChanged, this, &MessageInputField::takeFieldValue);
    connect(&settings.customKeyboardEnabled(), &StateValueSignals::changed, this,
            &MessageInputField::applyKeyboardSetting);
    applyKeyboardSetting();
    fitHeight();
}

// When the base class destructor drops the focus, this class's focusOutEvent() can no longer be
// reached, so the target is cleared here.
MessageInputField::~MessageInputField() {
    m_target.clearIfActive(m_controller);
}

bool MessageInputField::keyboardOn() const {
    return m_settings.customKeyboardEnabled().get();
}

// Runs at construction and at each change of the setting. Besides input methods, it turns off
// drops and the context menu, which offers Paste.
void MessageInputField::applyKeyboardSetting() {
    const bool on = keyboardOn();
    setAttribute(Qt::WA_InputMethodEnabled, !on);
    setAcceptDrops(!on);
    setContextMenuPolicy(on ? Qt::NoContextMenu : Qt::DefaultContextMenu);
}

void MessageInputField::showControllerValue() {
    if (m_syncing || !m_controller) return;
    const TextEditingValue &value = m_controller->value();
    m_syncing = true;
    // setPlainText() resets the caret and the undo history, so it is skipped when only the
    // selection changed.
    if (toPlainText() != value.text) setPlainText(value.text);
    const int length = int(value.text.size());
    QTextCursor cursor = textCursor();
    // The first setPosition() moves anchor and caret together, and the second, with KeepAnchor,
    // moves the caret alone. Negative offsets fall back to the edit range, and the rest are held
    // inside the text: base 5 in "hi" becomes 2.
    cursor.setPosition(std::clamp(value.selectionBase < 0 ? value.editStart() : value.selectionBase, 0, length));
    cursor.setPosition(std::clamp(value.selectionExtent < 0 ? value.editEnd() : value.selectionExtent, 0, length),
                       QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    m_syncing = false;
    fitHeight();
}

// Passes anchor, then caret, the same order in which showControllerValue() reads base and extent,
// so a selection made backwards keeps its direction.
void MessageInputField::takeFieldValue() {
    if (m_syncing || !m_controller) return;
    m_syncing = true;
    const QTextCursor cursor = textCursor();
    m_controller->setValue({toPlainText(), cursor.anchor(), cursor.position()});
    m_syncing = false;
}

void MessageInputField::fitHeight() {
    const QFontMetrics metrics(font());
    // For a plain text editor the document's height is a number of lines, not pixels, and wrapped
    // lines count.
    const int lines = std::clamp(int(document()->size().height()), 1, kMaxLines);
    const int margin = int(document()->documentMargin()) * 2 + frameWidth() * 2;
    const int content = lines * metrics.lineSpacing() + margin;
    // With a line spacing of 20 and no frame, the margin is 8: one line needs 28, so the field is
    // 56 high with an inset of 14, and three lines need 68 and get no inset. At a spacing of 24,
    // three lines need 80 and are cut to 70.
    const int height = std::clamp(content, kMinHeight, kMaxHeight);
    // One line sits in the middle of the field.
    const int inset = std::max(0, (height - content) / 2);
    setViewportMargins(0, inset, 0, inset);
    if (this->height() != height) setFixedHeight(height);
}

void MessageInputField::focusInEvent(QFocusEvent *event) {
    QPlainTextEdit::focusInEvent(event);
    // The target is set before the signal, so listeners of focusChanged() find it in place.
    m_target.setActive(m_controller, this);
    Q_EMIT focusChanged(true);
}

void MessageInputField::focusOutEvent(QFocusEvent *event) {
    QPlainTextEdit::focusOutEvent(event);
    m_target.clearIfActive(m_controller);
    Q_EMIT focusChanged(false);
}

void MessageInputField::keyPressEvent(QKeyEvent *event) {
    // Tested before the keyboard check, so a physical Enter submits even while the on-screen
    // keyboard is on. Ctrl+Enter submits as well, since only Shift is excluded.
    if (isEnter(event) && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        Q_EMIT submitted();
        return;
    }
    if (keyboardOn() && !onlyMovesOrCopies(event)) {
        // Left to the parents: Esc still means back.
        event->ignore();
        return;
    }
    // Reached only with the on-screen keyboard off; with it on, Shift+Enter has already been
    // ignored above.
    if (isEnter(event)) {
        // Shift+Enter: a line break, without the modifier reaching the editor.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MessageInputField::inputMethodEvent(QInputMethodEvent *event) {
    if (keyboardOn()) {
        event->ignore();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void MessageInputField::mousePressEvent(QMouseEvent *event) {
    // The middle button pastes the system's selection.
    if (keyboardOn() && event->button() == Qt::MiddleButton) return;
    QPlainTextEdit::mousePressEvent(event);
}

void MessageInputField::mouseReleaseEvent(QMouseEvent *event) {
    if (keyboardOn() && event->button() == Qt::MiddleButton) return;
    QPlainTextEdit::mouseReleaseEvent(event);
}

bool MessageInputField::canInsertFromMimeData(const QMimeData *source) const {
    return !keyboardOn() && QPlainTextEdit::canInsertFromMimeData(source);
}

void MessageInputField::insertFromMimeData(const QMimeData *source) {
    if (keyboardOn()) return;
    QPlainTextEdit::insertFromMimeData(source);
}

} // namespace velorin
