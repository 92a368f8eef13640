/*
 * Builds a short notice about files by giving the first ones in full and folding the rest into a
 * count and their distinct folders.
 */
#include "ui/components/files_left_text.h"

#include "l10n/app_localizations.h"
#include "l10n/files_left_texts.h"

#include <QDir>
#include <QFileInfo>

namespace velorin {

QString FilesLeftText::describe(const AppLocalizations &strings, const QString &lead, const QStringList &files) {
    QStringList lines{lead};
    for (const QString &file : files.mid(0, kNamedFiles)) lines.append(QDir::toNativeSeparators(file));
    QStringList folders;
    // With eight files, five are named and the last three only add their folder, each folder once;
    // with five or fewer this loop sees nothing.
    for (const QString &file : files.mid(kNamedFiles)) {
        const QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
        if (!folders.contains(folder)) folders.append(folder);
    }
    if (!folders.isEmpty())
        lines.append(files_left_texts::kNotListed.in(strings)
                         .arg(files.size() - kNamedFiles)
                         .arg(folders.join(QStringLiteral(", "))));
    return lines.join(QLatin1Char('\n'));
}

} // namespace velorin
