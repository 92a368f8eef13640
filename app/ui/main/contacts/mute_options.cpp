/*
 * Turns one given moment into the labelled end times of the mute picker, all counted from the same
 * `now`.
 */
#include "ui/main/contacts/mute_options.h"

#include "l10n/contact_texts.h"
#include "models/contact.h"

namespace velorin {

using namespace contact_texts;

QList<MuteOption> muteOptions(const QDateTime &now, const AppLocalizations &strings) {
    constexpr qint64 kHour = 3600;
    constexpr qint64 kDay = 86400;
    // The picker shows the rows in this order. The last end is a sentinel date, not an empty one,
    // because an empty end means unmute there.
    return {
        {kOneHour.in(strings), now.addSecs(kHour)},
        {kTwoHours.in(strings), now.addSecs(2 * kHour)},
        {kEightHours.in(strings), now.addSecs(8 * kHour)},
        {kOneDay.in(strings), now.addSecs(kDay)},
        {kOneWeek.in(strings), now.addSecs(7 * kDay)},
        {kIndefinitely.in(strings), Contact::indefiniteMuteSentinel()},
    };
}

} // namespace velorin
