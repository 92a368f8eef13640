#pragma once

#include <QLineEdit>
#include <QPointer>

namespace velorin {

class CustomKeyboardTarget;
class TextEditingController;
class UiSettings;

// The single-line field of every screen outside the message composer. It
// shows the caller's controller and, while it has the focus, tells the
// keyboard target that the on-screen keyboard feeds it. While that keyboard
// is switched on the field takes no text from the system's input (typing,
// input methods, pasting, dropping) yet keeps its caret and selection.
// Return never adds a line feed: it submits.
class CustomKeyboardTextField : public QLineEdit {
    Q_OBJECT
public:
    // `controller`, `settings` and `target` outlive the field.
    CustomKeyboardTextField(TextEditingController *controller, UiSettings &settings, CustomKeyboardTarget &target,
                            QWidget *parent = nullptr);
    ~CustomKeyboardTextField() override;

    TextEditingController *controller() const { return m_controller; }

Q_SIGNALS:
    // Text typed through the system's input only; edits of the on-screen
    // keyboard reach the controller's listeners instead.
    void typed(const QString &text);
    // Return, from the system's keyboard or the on-screen one.
    void submitted();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool keyboardOn() const;
    void applyKeyboardSetting();
    void showControllerValue();
    void takeFieldValue();

    QPointer<TextEditingController> m_controller;
    UiSettings &m_settings;
    CustomKeyboardTarget &m_target;
    bool m_syncing = false;
};

} // namespace velorin
