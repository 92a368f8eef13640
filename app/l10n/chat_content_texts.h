/*
 * Gives the fixed words shown around a poll, an event, a location, a call summary or a link, in
 * English and then Czech. Those that end in a blank are openings for a value the caller adds; the
 * others stand alone.
 */
#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the structured contents of a bubble: polls, events,
// locations, call summaries and link previews.
namespace chat_content_texts {

// Differs from the "[Poll] " mark in chat_dialog_texts, which has the same constant name in its
// own namespace.
inline constexpr TextPair kPollPrefix{"Poll: ", "Anketa: "};
inline constexpr TextPair kNoOptions{"(no options)", "(Žádné možnosti)"};
inline constexpr TextPair kTotalVotes{"Total votes: ", "Celkem hlasovalo: "};
inline constexpr TextPair kYou{"You", "Ty"};

inline constexpr TextPair kAddToCalendar{"Tap to add to your calendar", "Klepnutím přidat do kalendáře"};

inline constexpr TextPair kSharedLocation{"Shared location", "Sdílená poloha"};
inline constexpr TextPair kOpenInMaps{"Open in maps", "Otevřít v mapách"};

// A time goes straight after the blank, as in "Video call ended at 14:05".
inline constexpr TextPair kVideoCallEnded{"Video call ended at ", "Videohovor ukončen v "};
inline constexpr TextPair kCallEnded{"Call ended at ", "Hovor ukončen v "};
inline constexpr TextPair kMissedCall{"Missed call", "Zmeškaný hovor"};
inline constexpr TextPair kMissedVideoCall{"Missed video call", "Zmeškaný videohovor"};
inline constexpr TextPair kDuration{"Duration: ", "Trvání: "};

inline constexpr TextPair kExternalLink{"External link", "Externí odkaz"};
inline constexpr TextPair kLinkCopied{"Link copied", "Odkaz zkopírován"};

} // namespace chat_content_texts

} // namespace velorin
