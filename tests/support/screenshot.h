#pragma once

#include <Qt>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

class QWidget;

namespace velorin::test {

// Saves what `widget` shows as <name>.png in the build's screenshot folder,
// for a person to look at and for tools that read the picture back; answers
// the file's path, empty when it could not be written.
QString saveScreenshot(QWidget *widget, const QString &name);

// The program's dark theme and text colours, as the program's root gives
// every page.
void applyDarkTheme(QWidget &root);
// A root in that theme filled by `page` (which it takes).
std::unique_ptr<QWidget> darkRootWith(QWidget *page, QSize size);

// Mouse input sent straight to a widget, in its own coordinates.
void mousePress(QWidget *widget, QPoint at);
void mouseMove(QWidget *widget, QPoint at);
void mouseRelease(QWidget *widget, QPoint at);
void click(QWidget *widget, QPoint at);

// Keyboard input sent straight to a widget: one key, and a text typed one
// character at a time.
void pressKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void typeText(QWidget *widget, const QString &text);

} // namespace velorin::test
