/*
 * Provides the wording of the chat list, the share mode, the sync notices and the storage
 * warnings, English first and Czech second. Counts and causes have no placeholders but go after or
 * between fragments, so the blanks at the edges must stay. A few pairs hold the same text twice,
 * which lets callers pick a language without treating those words as a special case.
 */
#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the main shell: the chat list screen, its header, the share
// mode and the chat pane of the wide layout.
namespace main_texts {

// The empty chat pane speaks Czech in both languages.
inline constexpr TextPair kPickAChat{"Vyber si konverzaci ze seznamu", "Vyber si konverzaci ze seznamu"};

inline constexpr TextPair kTitle{"Velorin", "Velorin"};
inline constexpr TextPair kSearchHint{"Search contacts", "Hledat kontakty"};
inline constexpr TextPair kLoadFailed{"Could not load contacts: ", "Chyba načítání kontaktů: "};
// The line break parts the statement from the advice, which names the button's place and so
// depends on the layout.
inline constexpr TextPair kNoConversations{
    "No conversations yet.\nAdd a contact with the button in the bottom right and write to them.",
    "Zatím žádné konverzace.\nPřidej kontakt tlačítkem vpravo dole a napiš mu."};
inline constexpr TextPair kNoContactFound{"No contact found", "Žádný kontakt nenalezen"};
inline constexpr TextPair kNoShareTargets{
    "No contacts found to share with.\nTry a different search or add contacts.",
    "Nenalezeny žádné kontakty pro sdílení.\nZkus jiné hledání nebo přidej kontakty."};

// Leaves a bracket open that the caller has to close after the count: 3 gives "Send (3)".
inline constexpr TextPair kSendPrefix{"Send (", "Odeslat ("};
inline constexpr TextPair kSent{"Sent!", "Odesláno!"};
inline constexpr TextPair kShareWith{"Share with...", "Sdílet s..."};
inline constexpr TextPair kSelectAll{"Select all", "Vybrat vše"};
inline constexpr TextPair kDeselectAll{"Deselect all", "Zrušit vše"};
inline constexpr TextPair kSharingPrefix{"Sharing ", "Sdílíš "};
// Completes what kSharingPrefix opens: 5 files read "Sharing 5 files", in Czech "Sdílíš 5
// souborů".
inline constexpr TextPair kFilesSuffix{" files", " souborů"};
inline constexpr TextPair kSharingText{"Sharing text: ", "Sdílíš text: "};

// The presence and traffic words are the same in both languages.
inline constexpr TextPair kOnline{"online", "online"};
inline constexpr TextPair kOffline{"offline", "offline"};
inline constexpr TextPair kKbPerSecond{"kb/s", "kb/s"};

inline constexpr TextPair kSyncInterruptedTitle{"Sync interrupted", "Synchronizace přerušena"};
// The empty line made by the two line breaks parts what happened from what comes next. The text
// promises that the sync finishes by itself, so it holds only while an interrupted sync is resumed
// without the user.
inline constexpr TextPair kSyncInterruptedText{
    "The other device disconnected part way through. Messages are only partly synced.\n\nThe sync finishes on its "
    "own once the other device is back online.",
    "Druhé zařízení se odpojilo v průběhu synchronizace. Zprávy jsou synchronizovány jen částečně.\n\n"
    "Synchronizace se automaticky dokončí, až bude druhé zařízení opět online."};
inline constexpr TextPair kOk{"OK", "OK"};
inline constexpr TextPair kSyncedNotice{"Messages synced with the other device.",
                                        "Zprávy synchronizovány s druhým zařízením."};
inline constexpr TextPair kSyncFailedNotice{"Sync failed. Check that both devices are online.",
                                            "Synchronizace selhala. Zkontroluj, že jsou obě zařízení online."};
inline constexpr TextPair kDetail{"Detail", "Detail"};

// Shown while arriving messages cannot be stored.
inline constexpr TextPair kMessagesNotSavedDiskFull{"Messages could not be saved: there is no space left on the disk.",
                                                    "Zprávy se nepodařilo uložit: na disku není místo."};
// For write failures other than a full disk, which has its own text because the user can act on it
// by freeing space.
inline constexpr TextPair kMessagesNotSaved{"Messages could not be saved: writing to the disk failed.",
                                            "Zprávy se nepodařilo uložit: zápis na disk selhal."};

} // namespace main_texts

} // namespace velorin
