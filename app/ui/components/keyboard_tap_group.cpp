#include "ui/components/keyboard_tap_group.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace velorin {

namespace {
constexpr const char *kGroupProperty = "velorinTapGroup";
const QString kGroup = QStringLiteral("velorin-custom-keyboard");
} // namespace

KeyboardTapGroup::KeyboardTapGroup(QObject *parent) : QObject(parent) {
    qApp->installEventFilter(this);
    // A press on a widget that takes no focus gives the focus to the first
    // ancestor that does (the root takes it for Esc), unless the pressed
    // widget's focus proxy has the focus already. The keyboard's proxy is the
    // member being typed into, so a key press leaves the focus in the field.
    if (auto *keyboard = qobject_cast<QWidget *>(parent)) {
        connect(qApp, &QApplication::focusChanged, this, [keyboard](QWidget *, QWidget *now) {
            const bool typedInto = now && now != keyboard && !keyboard->isAncestorOf(now) && isInside(now);
            keyboard->setFocusProxy(typedInto ? now : nullptr);
        });
    }
}

void KeyboardTapGroup::addMember(QWidget *widget) {
    widget->setProperty(kGroupProperty, kGroup);
}

bool KeyboardTapGroup::isInside(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w->property(kGroupProperty).toString() == kGroup) return true;
    return false;
}

bool KeyboardTapGroup::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        QWidget *focused = QApplication::focusWidget();
        if (focused && !isInside(static_cast<QWidget *>(watched))) focused->clearFocus();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velorin
