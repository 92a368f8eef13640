/*
 * Makes the title label for dialogs as plain text, so a name with markup in it appears literally,
 * under an object name that lookups and style sheets can use.
 */
#include "ui/components/dialogs/dialog_title.h"

#include "ui/theme/typography.h"

#include <QLabel>

namespace velorin {

QLabel *dialogTitle(const QString &text, Typography &typography, QWidget *parent) {
    auto *title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("dialogTitle"));
    // Titles name contacts, groups and files.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: white"));
    typography.apply(title, Typography::kTitleLarge);
    return title;
}

} // namespace velorin
