/*
 * Words what happens to media in a chat: finding a location, decrypting, downloading, playing and
 * opening files. Some pairs are complete lines, while others are pieces to be joined with a file
 * name or a cause, so their leading and trailing blanks matter. The English half comes first and
 * the Czech one second.
 */
#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the media a chat sends and shows: the location share, the
// photo pager in a bubble, file cards, voice messages and opening files.
namespace chat_media_texts {

inline constexpr TextPair kLocationOff{"Location services are turned off.", "Služby polohy jsou vypnuté."};
inline constexpr TextPair kLocationDenied{"Location permission was denied.", "Přístup k poloze byl zamítnut."};
inline constexpr TextPair kLocationDeniedForever{"Location permission is permanently denied.",
                                                 "Přístup k poloze je trvale zamítnut."};
// Unlike the three texts above, it ends open for the cause of the failure.
inline constexpr TextPair kLocationFailed{"Could not get your location: ", "Nepodařilo se zjistit polohu: "};

inline constexpr TextPair kDecryptingVideo{"Decrypting the video\nmay take a moment",
                                           "Dešifrování videa\nmůže chvíli trvat"};
inline constexpr TextPair kFile{"File", "Soubor"};
// Starts with a blank because it goes after a name: "notes.pdf (deleted from storage)".
inline constexpr TextPair kDeletedFromStorage{" (deleted from storage)", " (smazáno z paměti)"};
inline constexpr TextPair kDownloading{"Downloading...", "Stahuji..."};
inline constexpr TextPair kTapToDownload{"Tap to download", "Klepnutím stáhnout"};

// Carries the remark about deletion itself, so kDeletedFromStorage is not needed after it.
inline constexpr TextPair kVoiceDeleted{"🎤 Voice message (deleted from storage)", "🎤 Hlasová zpráva (smazáno z paměti)"};
inline constexpr TextPair kPlaybackFailed{"The recording could not be played.", "Nahrávku se nepodařilo přehrát."};

inline constexpr TextPair kUnsafeFileTitle{"This file is not opened here", "Tento soubor se zde neotevírá"};
// Both halves need the %1 for the file's name; a translation without it would not say which file
// is meant.
inline constexpr TextPair kUnsafeFileBody{
    "“%1” could run a program on this computer, so Velorin does not open it. Open it from its folder only if you "
    "trust the sender and expected this file.",
    "„%1“ by mohl spustit program na tomto počítači, proto ho Velorin neotevře. Otevři ho ze složky, jen pokud "
    "odesílateli věříš a tento soubor jsi čekal."};
inline constexpr TextPair kShowInFolder{"Show in folder", "Zobrazit ve složce"};
inline constexpr TextPair kCancel{"Cancel", "Zrušit"};
inline constexpr TextPair kCannotOpenFile{"The file could not be opened.", "Soubor se nepodařilo otevřít."};

} // namespace chat_media_texts

} // namespace velorin
