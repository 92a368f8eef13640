/*
 * Holds the labels and questions for adding, editing, muting, archiving and blocking contacts and
 * for managing groups and categories. TextPair reaches this header through start_screen_texts.h,
 * so dropping that include calls for the pair's own header instead. Each constant gives English
 * first and Czech second. Opposite actions, such as archive and unarchive, have a text each, so
 * the caller has to choose by the present state.
 */
#pragma once

#include "l10n/start_screen_texts.h"

namespace velorin {

// The texts of the add menu, the contact dialogs, the inline menu of a chat,
// the categories, the mute picker and the archived and blocked pages.
namespace contact_texts {

inline constexpr TextPair kAddContactManually{"Add contact manually", "Přidat kontakt ručně"};
inline constexpr TextPair kCreateGroup{"Create a group", "Vytvořit skupinu"};
inline constexpr TextPair kManageCategories{"Manage categories", "Spravovat kategorie"};

inline constexpr TextPair kNewContact{"New contact", "Nový kontakt"};
inline constexpr TextPair kName{"Name", "Jméno"};
inline constexpr TextPair kPhoneNumber{"Phone number", "Telefonní číslo"};
inline constexpr TextPair kCategory{"Category", "Kategorie"};
inline constexpr TextPair kNoCategory{"No category", "Bez kategorie"};
inline constexpr TextPair kCancel{"Cancel", "Zrušit"};
inline constexpr TextPair kAdd{"Add", "Přidat"};

inline constexpr TextPair kNewGroup{"New group", "Nová skupina"};
inline constexpr TextPair kGroupName{"Group name", "Název skupiny"};
inline constexpr TextPair kAddContactsFirst{"Add a few contacts first.", "Nejdřív si přidej nějaké kontakty."};
inline constexpr TextPair kCreate{"Create", "Vytvořit"};

inline constexpr TextPair kEditGroupName{"Edit group name", "Upravit název skupiny"};
inline constexpr TextPair kLeaveGroup{"Leave the group", "Opustit skupinu"};
inline constexpr TextPair kEditContact{"Edit the contact", "Upravit kontakt"};
// Deleting the conversation and deleting the contact are separate actions with separate texts;
// swapping them would mislead the user about what is lost.
inline constexpr TextPair kDeleteConversation{"Delete the conversation", "Smazat konverzaci"};
inline constexpr TextPair kDeleteContact{"Delete the contact", "Smazat kontakt"};
inline constexpr TextPair kUnblockContact{"Unblock the contact", "Odblokovat kontakt"};
inline constexpr TextPair kBlockContact{"Block the contact", "Blokovat kontakt"};
// Suits a contact with no category yet; kChangeCategory and kClearCategory presuppose one.
inline constexpr TextPair kSetCategory{"Set a category", "Nastavit kategorii"};
inline constexpr TextPair kChangeCategory{"Change category", "Změnit kategorii"};
inline constexpr TextPair kClearCategory{"Clear the category", "Zrušit kategorii"};
// Presupposes a mute already in force, whereas kMuteNotifications starts one.
inline constexpr TextPair kChangeMute{"Change the mute", "Upravit ztlumení"};
inline constexpr TextPair kMuteNotifications{"Mute notifications", "Ztlumit oznámení"};
inline constexpr TextPair kArchive{"Archive", "Archivovat"};

inline constexpr TextPair kEditName{"Edit name", "Upravit jméno"};
inline constexpr TextPair kNumber{"Number: ", "Číslo: "};
inline constexpr TextPair kSave{"Save", "Uložit"};
// Tells the user that the change goes out later by itself, so there is no need to repeat it.
inline constexpr TextPair kWillBeSentOnline{"Will be sent when you are online.", "Odešle se, až budeš online."};

inline constexpr TextPair kNewCategory{"New category", "Nová kategorie"};
inline constexpr TextPair kCategoryHint{"e.g. Family, Work...", "např. Rodina, Práce..."};
inline constexpr TextPair kColourOptional{"Colour (optional)", "Barva (volitelné)"};
inline constexpr TextPair kNoCategoriesYet{"No categories yet.", "Zatím žádné kategorie."};
inline constexpr TextPair kCategoryColour{"Category colour", "Barva kategorie"};
// The question alone could sound as if the contacts went too, so kDeleteCategoryBody adds that
// they stay.
inline constexpr TextPair kDeleteCategoryTitle{"Delete category?", "Smazat kategorii?"};
// "%1" is the category's name.
inline constexpr TextPair kDeleteCategoryBody{"Contacts in \"%1\" stay, they just lose the category.",
                                              "Kontakty s kategorií \"%1\" zůstanou, jen jim kategorie zmizí."};
inline constexpr TextPair kDelete{"Delete", "Smazat"};

// Each length is a whole phrase, since Czech changes the noun with the number: 1 hodina, 2 hodiny,
// 8 hodin. Joining a number to one fixed unit would be wrong for some of them.
inline constexpr TextPair kOneHour{"1 hour", "1 hodina"};
inline constexpr TextPair kTwoHours{"2 hours", "2 hodiny"};
inline constexpr TextPair kEightHours{"8 hours", "8 hodin"};
inline constexpr TextPair kOneDay{"1 day", "1 den"};
inline constexpr TextPair kOneWeek{"1 week", "1 týden"};
// Has no end, so unlike the lengths above it stands for no number of hours.
inline constexpr TextPair kIndefinitely{"Indefinitely", "Na neurčito"};
inline constexpr TextPair kUnmute{"Unmute", "Zrušit ztlumení"};

inline constexpr TextPair kArchived{"Archived", "Archivováno"};
inline constexpr TextPair kBlocked{"Blocked", "Blokovaní"};
inline constexpr TextPair kNoArchived{"No archived conversations.", "Žádné archivované konverzace."};
inline constexpr TextPair kNoBlocked{"No blocked contacts.", "Žádné blokované kontakty."};
inline constexpr TextPair kUnarchive{"Unarchive", "Zrušit archivaci"};
inline constexpr TextPair kUnblock{"Unblock", "Odblokovat"};
inline constexpr TextPair kError{"Error: ", "Chyba: "};

} // namespace contact_texts

} // namespace velorin
