#pragma once

#include "core/utils/text_editing_controller.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace velorin {

// Which input the on-screen keyboard feeds: the controller of the field that
// has the focus, and that field. One for the process; empty at start.
class CustomKeyboardTarget : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Announces only when the controller or the field is another one.
    void setActive(TextEditingController *controller, QWidget *focusNode);
    // Empties the target when it holds `controller`; otherwise nothing happens.
    void clearIfActive(const TextEditingController *controller);
    // Empties the target and announces it, also when it was empty.
    void forceClear();

    // A controller is held and its field has the focus right now.
    bool hasTarget() const;
    TextEditingController *controller() const { return m_controller; }

Q_SIGNALS:
    void changed();

private:
    QPointer<TextEditingController> m_controller;
    QPointer<QWidget> m_focusNode;
};

} // namespace velorin
