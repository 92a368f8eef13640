#pragma once

#include "l10n/app_localizations.h"

namespace velorin {

// An English/Czech pair of a fixed text.
struct TextPair {
    const char *english;
    const char *czech;

    QString in(const AppLocalizations &strings) const {
        return strings.tr2(QString::fromUtf8(english), QString::fromUtf8(czech));
    }
};

} // namespace velorin
