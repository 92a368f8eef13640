#pragma once

#include <QPlainTextEdit>
#include <QPointer>

namespace velorin {

class CustomKeyboardTarget;
class TextEditingController;
class UiSettings;

// The composer's text field: one to three lines, then it scrolls. It shows
// the caller's controller, which the on-screen keyboard and the emoji panel
// edit too, and while it has the focus it tells the keyboard target that
// the on-screen keyboard feeds it. While that keyboard is switched on, the
// field takes no text from the system's input yet keeps its caret and
// selection. Enter submits; Shift+Enter breaks the line. Emoji show in colour.
class MessageInputField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 56;
    static constexpr int kMaxHeight = 70;
    static constexpr int kMaxLines = 3;

    // `controller`, `settings` and `target` outlive the field.
    MessageInputField(TextEditingController *controller, UiSettings &settings, CustomKeyboardTarget &target,
                      QWidget *parent = nullptr);
    ~MessageInputField() override;

    TextEditingController *controller() const { return m_controller; }

Q_SIGNALS:
    // The text after a change made through this field by the user; changes
    // of the controller's other editors are not announced here.
    void typed(const QString &text);
    // Enter, from the system's keyboard or the on-screen one.
    void submitted();
    void focusChanged(bool focused);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool keyboardOn() const;
    void applyKeyboardSetting();
    void showControllerValue();
    void takeFieldValue();
    void fitHeight();

    QPointer<TextEditingController> m_controller;
    UiSettings &m_settings;
    CustomKeyboardTarget &m_target;
    bool m_syncing = false;
};

} // namespace velorin
