/*
 * Keeps a dialog's title, explanation and button as separate pairs, English first and Czech
 * second, so they have to be changed together to go on describing the same action. Fragments that
 * end in a blank, such as the bracketed marks, are openings for further text.
 */
#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the conversation's dialogs: leaving a group, deleting a
// message, a new event and a new poll.
namespace chat_dialog_texts {

inline constexpr TextPair kCancel{"Cancel", "Zrušit"};
inline constexpr TextPair kCreate{"Create", "Vytvořit"};

inline constexpr TextPair kLeaveGroupTitle{"Leave group?", "Opustit skupinu?"};
// Promises both the end of new messages and the removal of the group, so it has to change if
// leaving a group comes to do either differently.
inline constexpr TextPair kLeaveGroupText{
    "You will stop receiving messages from this group and it will be removed from your phone.",
    "Už nebudeš dostávat zprávy z této skupiny a skupina bude smazána z tvého telefonu."};
inline constexpr TextPair kLeave{"Leave", "Opustit"};

inline constexpr TextPair kDeleteMessageTitle{"Delete message?", "Smazat zprávu?"};
inline constexpr TextPair kDeleteMessageText{"The message will be deleted for both sides of the conversation.",
                                             "Zpráva bude smazána pro obě strany konverzace."};
inline constexpr TextPair kDelete{"Delete", "Smazat"};

inline constexpr TextPair kNewEvent{"New event", "Nová událost"};
inline constexpr TextPair kEventTitle{"Event title", "Název události"};
inline constexpr TextPair kPickDays{"Pick days:", "Vyber dny:"};
inline constexpr TextPair kEventPrefix{"[Event] ", "[Událost] "};

inline constexpr TextPair kNewPoll{"New poll", "Nové hlasování"};
inline constexpr TextPair kQuestion{"Question", "Otázka"};
// With 2 put after it this reads "Option 2", or "Možnost 2" in Czech.
inline constexpr TextPair kOption{"Option ", "Možnost "};
inline constexpr TextPair kAddOption{"Add an option", "Přidat možnost"};
// The mark itself is translated, so a text begun in Czech with "[Hlasování] " is not found by
// looking for "[Poll] ".
inline constexpr TextPair kPollPrefix{"[Poll] ", "[Hlasování] "};

} // namespace chat_dialog_texts

} // namespace velorin
