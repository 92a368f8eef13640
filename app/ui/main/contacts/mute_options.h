#pragma once

#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QList>

namespace velorin {

// One choice of the mute picker: until when the chat stays silent.
struct MuteOption {
    QString label;
    QDateTime until;
};

// The six choices, each end fixed from `now` when the picker opens: an hour,
// two, eight, a day and a week later (exact seconds, whatever the clocks on
// the wall do meanwhile), and without end.
QList<MuteOption> muteOptions(const QDateTime &now, const AppLocalizations &strings);

} // namespace velorin
