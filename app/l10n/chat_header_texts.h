/*
 * Labels the buttons, the search controls and the further options of the conversation's header as
 * English and Czech pairs known at compile time. The wording has no placeholders and no open ends,
 * so each text can be shown as it stands. Some names, such as kTyping and kGroupName, also occur
 * in other text namespaces; they are separate constants, and a change here does not reach the
 * others.
 */
#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the conversation's header bar and its menu of further options.
namespace chat_header_texts {

// The English line ends with the one ellipsis character, the Czech one with three full stops.
inline constexpr TextPair kTyping{"typing…", "píše..."};

inline constexpr TextPair kPrevious{"Previous", "Předchozí"};
inline constexpr TextPair kNext{"Next", "Další"};
inline constexpr TextPair kCloseSearch{"Close search", "Zavřít hledání"};
inline constexpr TextPair kVoiceCall{"Voice call", "Hlasový hovor"};
inline constexpr TextPair kVideoCall{"Video call", "Video hovor"};
inline constexpr TextPair kMoreOptions{"More options", "Další možnosti"};

inline constexpr TextPair kShareLocation{"Share location", "Sdílet polohu"};
inline constexpr TextPair kMediaGallery{"Media gallery", "Galerie médií"};
inline constexpr TextPair kDocuments{"Documents", "Dokumenty"};
inline constexpr TextPair kSearchInMessages{"Search in messages", "Hledat ve zprávách"};
inline constexpr TextPair kSafetyNumber{"Safety number", "Bezpečnostní číslo"};
inline constexpr TextPair kGroupSettings{"Group settings", "Nastavení skupiny"};
inline constexpr TextPair kCreatePoll{"Create a poll", "Vytvořit hlasování"};
inline constexpr TextPair kCreateEvent{"Create event", "Vytvořit událost"};
inline constexpr TextPair kGroupMembers{"Group members", "Členové skupiny"};
inline constexpr TextPair kAddMember{"Add member", "Přidat člena"};
// Same words as kLeaveGroup in contact_texts; to keep the two alike, change both.
inline constexpr TextPair kLeaveTheGroup{"Leave the group", "Opustit skupinu"};

// For the case where no contact is left to add, when an empty list would explain nothing.
inline constexpr TextPair kAllContactsInGroup{"All your contacts are already in the group.",
                                              "Všechny tvé kontakty už ve skupině jsou."};
inline constexpr TextPair kTapToChangePhoto{"Tap to change the photo", "Klepnutím změníš fotku"};
inline constexpr TextPair kGroupName{"Group name", "Název skupiny"};
inline constexpr TextPair kClose{"Close", "Zavřít"};

} // namespace chat_header_texts

} // namespace velorin
