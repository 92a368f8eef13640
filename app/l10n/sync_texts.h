/*
 * Holds the fixed wording for device sync as compile-time pairs, English first and Czech second.
 * Nothing becomes a QString until a caller asks a pair for its text through TextPair::in, which
 * decodes both literals as UTF-8 and hands them to AppLocalizations::tr2. Both halves are plain
 * char pointers, so swapping them still compiles and shows up only as the wrong language on
 * screen. The constants are inline, so several source files can include them and share one
 * definition.
 */
#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the sync screen, the sync chip in the main header and the
// media question.
namespace sync_texts {

inline constexpr TextPair kTitle{"Device sync", "Synchronizace zařízení"};
inline constexpr TextPair kSyncNow{"Sync now", "Synchronizovat teď"};
inline constexpr TextPair kDownloadMedia{"Download media too (may be slow)", "Stáhnout i média (může být pomalé)"};
inline constexpr TextPair kMessagesOnly{"Not now, messages only", "Teď ne, jen zprávy"};
inline constexpr TextPair kRunAgain{"Run again", "Spustit znovu"};
// Adjacent literals are joined with nothing between them, so the space that ends "Starting it "
// keeps two words apart. The comma in the middle is what separates English from Czech: without it
// everything would become the English text and the Czech pointer would be null.
inline constexpr TextPair kNote{
    "Velorin syncs messages between your phone and computer automatically, as soon as both are online. Starting it "
    "by hand is only needed if something goes wrong.",
    "Velorin synchronizuje zprávy mezi telefonem a počítačem automaticky, jakmile jsou obě zařízení online. Ruční "
    "spuštění je potřeba jen tehdy, když se něco pokazí."};
// The space belongs to the text, so a number goes directly in front: 42 gives "42 %".
inline constexpr TextPair kPercentSuffix{" %", " %"};

inline constexpr TextPair kIdle{"Ready to sync", "Připraveno k synchronizaci"};
inline constexpr TextPair kExchangingKeys{"Verifying identity with the other device...",
                                          "Ověřuji identitu se druhým zařízením..."};
inline constexpr TextPair kSyncingContacts{"Syncing contacts...", "Synchronizuji kontakty..."};
inline constexpr TextPair kExchangingIds{"Comparing messages with the other device...",
                                         "Porovnávám zprávy se druhým zařízením..."};
inline constexpr TextPair kSendingToOther{"Sending missing messages...", "Odesílám chybějící zprávy..."};
inline constexpr TextPair kWaitingForOther{"Waiting for the other device...", "Čekám na druhé zařízení..."};
inline constexpr TextPair kReceivingFromOther{"Receiving messages from the other device...",
                                              "Přijímám zprávy z druhého zařízení..."};
inline constexpr TextPair kMerging{"Saving messages...", "Ukládám zprávy..."};
// Unlike its neighbours this line ends in a question, so it only makes sense where the user can
// answer it.
inline constexpr TextPair kAwaitingMedia{"Messages synced. Download media as well?",
                                         "Zprávy synchronizovány. Přejete si stáhnout i média?"};
inline constexpr TextPair kSyncingMedia{"Downloading media from the other device...",
                                        "Stahuji média ze druhého zařízení..."};
inline constexpr TextPair kDone{"Everything is up to date", "Vše je aktuální"};
inline constexpr TextPair kFailed{"Sync failed", "Synchronizace selhala"};

// The chip's words are the same in both languages.
inline constexpr TextPair kChipBusy{"Sync", "Sync"};
inline constexpr TextPair kChipDone{"Hotovo", "Hotovo"};
inline constexpr TextPair kChipError{"Sync chyba", "Sync chyba"};

inline constexpr TextPair kTipDone{"Sync finished", "Synchronizace dokončena"};
inline constexpr TextPair kTipError{"Sync failed. Tap for details.", "Synchronizace selhala. Klepnutím zobrazíš detail."};
inline constexpr TextPair kTipOther{"Syncing messages", "Synchronizace zpráv"};

inline constexpr TextPair kMediaTitle{"Media sync", "Synchronizace médií"};
// Asks the same thing as kAwaitingMedia in longer words; a change of meaning in one needs the
// other changed too.
inline constexpr TextPair kMediaQuestion{
    "Text messages have been synced. Would you like to sync all media (photos, videos) as well?",
    "Textové zprávy byly synchronizovány. Chceš synchronizovat i všechna média (fotky, videa)?"};
inline constexpr TextPair kMediaExplanation{
    "This can take a while depending on how many files there are. Media is packed and transferred directly between "
    "your devices, because it is not stored on the server.",
    "Může to chvíli trvat podle počtu souborů. Média se zabalí a přenesou přímo mezi tvými zařízeními, protože na "
    "serveru uložená nejsou."};
inline constexpr TextPair kLater{"Later", "Později"};
inline constexpr TextPair kSyncMedia{"Sync media", "Synchronizovat média"};

} // namespace sync_texts

} // namespace velorin
