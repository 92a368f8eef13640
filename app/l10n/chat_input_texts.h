#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the message composer under a chat: its field, the reply and
// edit banners and its notices.
namespace chat_input_texts {

inline constexpr TextPair kHint{"Message...", "Zpráva..."};
inline constexpr TextPair kReplyTo{"Reply to:", "Odpověď na:"};
inline constexpr TextPair kEditMessage{"Edit message", "Upravit zprávu"};
inline constexpr TextPair kPhoto{"Photo", "Fotka"};
inline constexpr TextPair kVideo{"Video", "Video"};
inline constexpr TextPair kVoiceMessage{"Voice message", "Hlasová zpráva"};
inline constexpr TextPair kVideos{"Videos", "Videa"};
inline constexpr TextPair kImages{"Images", "Obrázky"};
inline constexpr TextPair kDocuments{"Documents", "Dokumenty"};
// %1: why, in the recorder's own words.
inline constexpr TextPair kRecordingNotStarted{"The recording did not start: %1", "Nahrávání se nespustilo: %1"};
inline constexpr TextPair kFileTooLarge{"The file is too large (max 75MB)", "Soubor je příliš velký (max 75MB)"};

} // namespace chat_input_texts

} // namespace velorin
