#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace velorin {

// The dialog in which the user chooses existing files: the desktop's own
// where it offers one (its portal or its toolkit's dialog), else Qt's, drawn
// in the program's dark theme like every page. `filters` in Qt's form
// ("Images (*.png *.jpg)"); `folder` empty: where the dialog last stood.
// Answers the chosen files, empty when the user cancelled.
QStringList chooseExistingFiles(QWidget *parent, const QStringList &filters, bool multiple,
                                const QString &folder = QString());

} // namespace velorin
