// Prints the UI language the program would choose in this environment and
// whether its texts are the English ones:
//
//   app_locale_probe   →   "cs english=0"
//
// The system locale is read once per process, so each LANG of the locale
// test needs a process of its own.

#include "l10n/app_strings.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    const QString language = velorin::appLocale().name().section(QLatin1Char('_'), 0, 0);
    std::printf("%s english=%d\n", qPrintable(language), velorin::appStrings().isEnglish() ? 1 : 0);
    return 0;
}
