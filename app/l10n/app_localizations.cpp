/*
 * Maps a locale to one of the two UI languages by the language part of its name; the codes listed
 * as supported have to match the branches of the lookup, or a locale could pass the check and
 * still raise the exception.
 */
#include "l10n/app_localizations.h"

#include "core/utils/app_exception.h"

namespace velorin {

QString AppLocalizations::localeName() const {
    return isEnglish() ? QStringLiteral("en") : QStringLiteral("cs");
}

QStringList supportedLanguageCodes() {
    return {QStringLiteral("cs"), QStringLiteral("en")};
}

namespace {
QString languageCode(const QLocale &locale) {
    // Drops the territory: "cs_CZ" gives "cs", and a name without an underscore stays whole.
    return locale.name().section(QLatin1Char('_'), 0, 0);
}
} // namespace

bool isSupportedLocale(const QLocale &locale) {
    return supportedLanguageCodes().contains(languageCode(locale));
}

AppLocalizations lookupAppLocalizations(const QLocale &locale) {
    const QString code = languageCode(locale);
    // Returning the derived value as the base class loses nothing, since it adds no fields.
    if (code == QStringLiteral("cs")) return AppLocalizationsCs();
    if (code == QStringLiteral("en")) return AppLocalizationsEn();
    throw AppException(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                                      "Please report this fault to the Velorin developers.")
                           .arg(locale.name()));
}

} // namespace velorin
