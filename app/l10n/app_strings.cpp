#include "l10n/app_strings.h"

namespace velorin {

namespace {
std::function<QLocale()> &systemLocaleSource() {
    static std::function<QLocale()> source;
    return source;
}
} // namespace

QLocale appLocale() {
    const auto &source = systemLocaleSource();
    const QLocale system = source ? source() : QLocale::system();
    return system.language() == QLocale::Czech ? QLocale(QLocale::Czech) : QLocale(QLocale::English);
}

AppLocalizations appStrings() {
    return lookupAppLocalizations(appLocale());
}

void setSystemLocaleSourceForTesting(std::function<QLocale()> source) {
    systemLocaleSource() = std::move(source);
}

} // namespace velorin
