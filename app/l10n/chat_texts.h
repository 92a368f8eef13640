/*
 * Gathers the wording of the message list and its bubbles, English first and Czech second:
 * notices, quoted messages, the search and messages waiting to be sent. Texts ending in a blank or
 * an open bracket are completed by the caller, the rest are shown whole. The namespace keeps names
 * such as kTyping and kReplyTo apart from those of the header and the composer, whose wording
 * differs slightly.
 */
#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the conversation screen: the message list, the bubbles and
// their parts.
namespace chat_texts {

inline constexpr TextPair kErrorPrefix{"Error: ", "Chyba: "};
inline constexpr TextPair kNoMessages{"No messages yet. Send the first one!", "Zatím žádné zprávy. Napiš první!"};
inline constexpr TextPair kBack{"Back", "Zpět"};

inline constexpr TextPair kMediaRemoved{"Media was removed from storage", "Média byla smazána z paměti"};
inline constexpr TextPair kMessageCopied{"Message copied", "Zpráva zkopírována"};
inline constexpr TextPair kTryAgain{"Try again", "Zkusit znovu"};
// Goes in front of other text, with the dot as the divider: "edited · 14:05".
inline constexpr TextPair kEdited{"edited · ", "upraveno · "};
inline constexpr TextPair kNotEncrypted{"not end-to-end encrypted", "nešifrováno end-to-end"};
inline constexpr TextPair kSomethingWasHere{"Something was here 🤔", "Tady něco bylo 🤔"};

inline constexpr TextPair kOriginalMessage{"Original message:", "Původní zpráva:"};
inline constexpr TextPair kReplyTo{"Reply to: ", "Odpověď na: "};
inline constexpr TextPair kNoLongerAvailable{"Message is no longer available", "Zpráva už není k dispozici"};
inline constexpr TextPair kQuotedPhoto{"📷 Photo", "📷 Fotka"};
inline constexpr TextPair kQuotedVideo{"🎥 Video", "🎥 Video"};
inline constexpr TextPair kQuotedAudio{"🎵 Audio", "🎵 Audio"};
inline constexpr TextPair kQuotedDeleted{"🗑️ Deleted message", "🗑️ Smazaná zpráva"};

// Czech ends in the single ellipsis character here but in three full stops in chat_header_texts,
// so the two are not equal when compared.
inline constexpr TextPair kTyping{"typing…", "píše…"};

inline constexpr TextPair kMessageGone{"That message is no longer in memory", "Tato zpráva už není v paměti"};
inline constexpr TextPair kSearchHint{"Search messages…", "Hledat ve zprávách…"};
inline constexpr TextPair kPinnedMessage{"Pinned message: ", "Připnutá zpráva: "};

inline constexpr TextPair kSafetyNumberChanged{
    "The safety number changed. Tap to check you are still talking to the same person.",
    "Bezpečnostní číslo se změnilo. Klepnutím zkontroluješ, že si stále píšeš s tou samou osobou."};
inline constexpr TextPair kWaitingForConnection{"Waiting for a connection, it will send by itself.",
                                                "Čeká na připojení, odešle se automaticky."};
// The count goes between this and the next constant: 3 gives "Waiting for a connection (3), it
// will send by itself." kWaitingForConnection is the same notice without a count.
inline constexpr TextPair kWaitingForConnectionCountStart{"Waiting for a connection (", "Čeká na připojení ("};
inline constexpr TextPair kWaitingForConnectionCountEnd{"), it will send by itself.", "), odešle se automaticky."};

} // namespace chat_texts

} // namespace velorin
