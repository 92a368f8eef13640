#pragma once

#include <QString>

class QWidget;

namespace velorin::test {

// Saves what the widget shows into the build tree's screenshots folder, for
// a person to look at; the checks are the tests' own. False when it could
// not be written.
bool saveScreenshot(QWidget *widget, const QString &name);

// Mouse input sent straight to a widget, in its own coordinates.
void mousePress(QWidget *widget, QPoint at);
void mouseMove(QWidget *widget, QPoint at);
void mouseRelease(QWidget *widget, QPoint at);
void click(QWidget *widget, QPoint at);

} // namespace velorin::test
