/*
 * Turns command line arguments into absolute paths, and those into shared items that leave as one
 * signal per delivery, with a pointer through which the process finds its intake.
 */
#include "infra/desktop/share_intake.h"

#include <velorin/platform/start_options.h>

#include <QDir>
#include <QPointer>

namespace velorin {

namespace {
// Turns null by itself when the intake is destroyed, so no stale pointer is handed out.
QPointer<ShareIntake> s_processInstance;
} // namespace

QStringList ShareIntake::filesFromArguments(const QStringList &arguments, const QString &workingFolder) {
    QStringList files;
    const QDir folder(workingFolder);
    for (const QString &argument : arguments) {
        if (argument.isEmpty() || argument == QLatin1String(platform::kStartInTrayArgument)) continue;
        // With working folder /home/a, ../b/x.png becomes /home/b/x.png; an absolute argument
        // ignores the folder.
        files.append(QDir::cleanPath(folder.absoluteFilePath(argument)));
    }
    return files;
}

QList<SharedItem> ShareIntake::itemsFor(const QStringList &files) {
    QList<SharedItem> items;
    for (const QString &file : files) items.append({SharedItem::Kind::file, file});
    return items;
}

ShareIntake::ShareIntake(QStringList initialFiles, QObject *parent)
    : QObject(parent), m_initialFiles(std::move(initialFiles)) {}

void ShareIntake::deliver(const QStringList &files) {
    if (files.isEmpty()) return;
    Q_EMIT received(itemsFor(files));
}

ShareIntake *ShareIntake::processInstance() {
    return s_processInstance;
}

void ShareIntake::setProcessInstance(ShareIntake *intake) {
    s_processInstance = intake;
}

} // namespace velorin
