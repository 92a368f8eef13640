/*
 * Renders widgets to PNG files, sets up themed roots for them and feeds them made-up input. Mouse
 * and key events are built on the stack and delivered synchronously, so a widget has handled each
 * one when the helper returns.
 */
#include "support/screenshot.h"
#include "support/build_paths.h"

#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

namespace velorin::test {

QString saveScreenshot(QWidget *widget, const QString &name) {
    const QString dir = screenshotDir();
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    // Layout requests still queued would show an older arrangement.
    QCoreApplication::processEvents();
    return widget->grab().save(path) ? path : QString();
}

void applyDarkTheme(QWidget &root) {
    AppTheme::applyTo(root, AppTheme::dynamicThemes(std::nullopt).dark);
}

std::unique_ptr<QWidget> darkRootWith(QWidget *page, QSize size) {
    auto root = std::make_unique<QWidget>();
    applyDarkTheme(*root);
    // Made on the root, the layout gives the page the root as its parent, so the page is destroyed
    // with it.
    auto *layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    root->resize(size);
    return root;
}

namespace {

void send(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // Handlers may read the global position as well, so it is worked out from the widget's own
    // place.
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

void mousePress(QWidget *widget, QPoint at) {
    send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}

void mouseMove(QWidget *widget, QPoint at) {
    // A move has no button of its own but reports the left one as held, which makes it a drag.
    send(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}

void mouseRelease(QWidget *widget, QPoint at) {
    // The button state is the one after the event, so a release of the only held button reports
    // none.
    send(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void click(QWidget *widget, QPoint at) {
    mousePress(widget, at);
    mouseRelease(widget, at);
}

void pressKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers) {
    // Widgets may act on an event's text rather than its key. Keys other than these carry none;
    // printable characters go through typeText.
    const QString text = key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                         : key == Qt::Key_Backspace                    ? QStringLiteral("\b")
                                                                       : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

void typeText(QWidget *widget, const QString &text) {
    for (const QChar character : text) {
        // Key 0 stands for no particular key: the character reaches the widget only as the event's
        // text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace velorin::test
