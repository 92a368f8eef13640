/*
 * Narrows the system's locale to Czech or English and picks the UI strings from it, for a source
 * handed to a service as well as for the shared default one.
 */
#include "l10n/app_strings.h"

namespace velorin {

LocaleSource::~LocaleSource() = default;

QLocale LocaleSource::systemLocale() const {
    return QLocale::system();
}

QLocale LocaleSource::appLocale() const {
    // Any other language falls back to English, so the lookup in strings() never meets a code it
    // rejects.
    return systemLocale().language() == QLocale::Czech ? QLocale(QLocale::Czech) : QLocale(QLocale::English);
}

AppLocalizations LocaleSource::strings() const {
    return lookupAppLocalizations(appLocale());
}

std::shared_ptr<const LocaleSource> LocaleSource::system() {
    static const auto source = std::make_shared<const LocaleSource>();
    return source;
}

QLocale appLocale() {
    return LocaleSource::system()->appLocale();
}

AppLocalizations appStrings() {
    return LocaleSource::system()->strings();
}

} // namespace velorin
