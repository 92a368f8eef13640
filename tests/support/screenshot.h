#pragma once

#include <QSize>
#include <QString>

#include <memory>

class QWidget;

namespace velorin::test {

// Saves what `widget` shows as <name>.png in the build's screenshot folder,
// for a person to look at and for tools that read the picture back; answers
// the file's path, empty when it could not be written.
QString saveScreenshot(QWidget *widget, const QString &name);

// A root with the program's dark theme and text colours, as the program's
// root gives every page, filled by `page` (which it takes).
std::unique_ptr<QWidget> darkRootWith(QWidget *page, QSize size);

} // namespace velorin::test
