#pragma once

#include "l10n/app_localizations.h"

#include <functional>

namespace velorin {

// The UI locale for code without a screen: Czech when the system's language
// code is "cs", else English. Read afresh at every call.
QLocale appLocale();

// `lookupAppLocalizations(appLocale())`: what services use to word a text or
// an exception message in the language of the moment.
AppLocalizations appStrings();

// Replaces the system locale that `appLocale` reads; an empty function
// restores the real one.
void setSystemLocaleSourceForTesting(std::function<QLocale()> source);

} // namespace velorin
