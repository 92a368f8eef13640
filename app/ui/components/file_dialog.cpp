#include "ui/components/file_dialog.h"

#include "ui/theme/app_theme.h"

#include <QFileDialog>

#include <optional>

namespace velorin {

QStringList chooseExistingFiles(QWidget *parent, const QStringList &filters, bool multiple, const QString &folder) {
    QFileDialog dialog(parent, QString(), folder, filters.join(QStringLiteral(";;")));
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // A window of its own takes nothing of the main window's look: without
    // the theme, Qt's dialog draws the system's dark grey texts on the
    // program's dark background. A desktop's own dialog ignores it.
    AppTheme::applyTo(dialog, AppTheme::dynamicThemes(std::nullopt).dark);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

} // namespace velorin
