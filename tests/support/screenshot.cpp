#include "support/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

namespace velorin::test {

bool saveScreenshot(QWidget *widget, const QString &name) {
    const QString dir = QStringLiteral(VELORIN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

namespace {

void send(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

void mousePress(QWidget *widget, QPoint at) {
    send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
}

void mouseMove(QWidget *widget, QPoint at) {
    QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void mouseRelease(QWidget *widget, QPoint at) {
    send(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void click(QWidget *widget, QPoint at) {
    mousePress(widget, at);
    mouseRelease(widget, at);
}

} // namespace velorin::test
