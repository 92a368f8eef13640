#pragma once

#include "l10n/app_localizations.h"

#include <QDateTime>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

class OverlayHost;
class Typography;

// The sheet's choice: an end time, or none to end the mute.
struct MuteChoice {
    std::optional<QDateTime> until;
};

// Opens the mute sheet: the six durations (ends fixed from `now`, the moment
// it opens) and, for a chat muted now, "Unmute". Answers the choice, or none
// when the sheet was dismissed without one.
QCoro::Task<std::optional<MuteChoice>> showMutePicker(OverlayHost *overlays, Typography *typography,
                                                      AppLocalizations strings, QDateTime now, bool isMuted);

} // namespace velorin
