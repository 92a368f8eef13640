#pragma once

#include "l10n/app_localizations.h"

#include <memory>

namespace velorin {

// Where the UI language comes from: the system's locale, read afresh at
// every call. An owner hands its services a source, the system's unless it
// chooses another (tests do).
class LocaleSource {
public:
    virtual ~LocaleSource();

    virtual QLocale systemLocale() const;
    // Czech when the system's language code is "cs", else English.
    QLocale appLocale() const;
    // `lookupAppLocalizations(appLocale())`: what services use to word a text
    // or an exception message in the language of the moment.
    AppLocalizations strings() const;

    // The system's source, one immutable instance shared by every default.
    static std::shared_ptr<const LocaleSource> system();
};

// The system's source, for code that no owner hands one: the crypto
// primitives and other static helpers.
QLocale appLocale();
AppLocalizations appStrings();

} // namespace velorin
