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
