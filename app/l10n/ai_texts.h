/*
 * Holds the wording for image generation as compile-time constants, each giving the English text
 * first and the Czech one second. Both halves are plain literals, so swapping them would still
 * compile and show the wrong language. Some constants are whole sentences, while others are
 * fragments that the calling code joins around a status, a queue position or an error detail;
 * their blanks, brackets and dots are part of the text.
 */
#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of AI image generation: the client's and the service's messages
// and the AI page.
namespace ai_texts {

inline constexpr TextPair kNoImage{"The server did not return an image.", "Server nevrátil obrázek."};
// Followed by the HTTP status and kBusySuffix.
inline constexpr TextPair kBusyPrefix{"The server is busy (HTTP ", "Server je zaneprázdněn (HTTP "};
// Closes the bracket that kBusyPrefix leaves open, so a status of 503 reads "The server is busy
// (HTTP 503)".
inline constexpr TextPair kBusySuffix{")", ")"};
inline constexpr TextPair kUnreachable{"Could not reach the AI.", "Chyba připojení k AI."};
inline constexpr TextPair kQueueFull{"The queue is full, generating is taking too long.",
                                     "Fronta je plná, generování trvá příliš dlouho."};
// Tells the user that the work goes on despite the lost connection, which kUnreachable does not
// say.
inline constexpr TextPair kStillGenerating{
    "The connection dropped, but the image is still being generated. Try again in a moment.",
    "Spojení se přerušilo, ale obrázek se stále generuje. Zkus to za chvíli znovu."};
inline constexpr TextPair kLimit{"You have used up your generation limit.", "Limit generování vyčerpán."};
inline constexpr TextPair kNotAllowed{"You are not allowed to use the AI.", "Nemáte oprávnění používat AI."};
// Already starts with the wording of kErrorPrefix, so joining the two would show "Error: Error:
// phone number not found."
inline constexpr TextPair kNoPhone{"Error: phone number not found.", "Chyba: Telefonní číslo nenalezeno."};

inline constexpr TextPair kResultTitle{"Your image is ready", "Tvůj obrázek je hotový"};

// The page title and the presence words are the same in both languages.
inline constexpr TextPair kPageTitle{"Velorin AI", "Velorin AI"};
inline constexpr TextPair kPromptLabel{"Prompt (what you want to see)", "Prompt (co chceš vidět)"};
inline constexpr TextPair kPromptHint{"e.g. cat, neon, city...", "např. cat, neon, city..."};
inline constexpr TextPair kNegativeLabel{"Negative prompt (what you do not want)", "Negative Prompt (co tam nechceš)"};
inline constexpr TextPair kNegativeHint{"e.g. lowres, bad hands, blurry...", "např. lowres, bad hands, blurry..."};
inline constexpr TextPair kRatioCaption{"Aspect ratio:", "Poměr stran:"};
inline constexpr TextPair kPortrait{"Portrait", "Na výšku"};
inline constexpr TextPair kLandscape{"Landscape", "Na šířku"};
inline constexpr TextPair kSquare{"Square 1:1", "Čtverec 1:1"};
inline constexpr TextPair kGenerate{"Generate an image", "Generovat obrázek"};
inline constexpr TextPair kWaitingForServer{"Waiting for the server...", "Čekám na server..."};
// "In the queue: " + position + " of " + total + "..."
inline constexpr TextPair kInQueuePrefix{"In the queue: ", "Ve frontě: "};
// Needs its blank on both sides, as the numbers bring none: position 2 of 5 reads "In the queue: 2
// of 5..." or, in Czech, "Ve frontě: 2 z 5...".
inline constexpr TextPair kInQueueOf{" of ", " z "};
inline constexpr TextPair kInQueueSuffix{"...", "..."};
inline constexpr TextPair kRequestQueued{"Request added to the queue...", "Požadavek odeslán do fronty..."};
inline constexpr TextPair kOneAtATime{"The server generates images one at a time, please wait.",
                                      "Server generuje obrázky postupně, počkejte prosím."};
inline constexpr TextPair kResultPlaceholder{"The result will appear here", "Zde se objeví výsledek"};
inline constexpr TextPair kSaveToGallery{"Save to gallery", "Uložit do galerie"};
inline constexpr TextPair kShare{"Share", "Sdílet"};
inline constexpr TextPair kSaved{"Image saved to the gallery", "Obrázek uložen do galerie"};
inline constexpr TextPair kErrorPrefix{"Error: ", "Chyba: "};
inline constexpr TextPair kShareVia{"Share via...", "Sdílet přes..."};
inline constexpr TextPair kHintTitle{"How to write prompts?", "Jak psát prompty?"};
inline constexpr TextPair kHintBody{
    "Our AI understands whole English sentences best. The more detail you give, the better the result.",
    "Naše AI nejlépe rozumí celým větám v angličtině. Čím detailnější popis zadáš, tím lepší bude výsledek."};
inline constexpr TextPair kHintEnglish{"Important: prompts have to be in English.",
                                       "Důležité: Prompty musí být v angličtině."};
inline constexpr TextPair kHintExampleCaption{"An example of a good prompt (in English):",
                                              "Příklad správného zadání (v AJ):"};
// Both halves hold the same English prompt, because kHintEnglish asks for English prompts in
// either language. The escaped quotes are shown to the user, and the blank at the end of the first
// literal keeps "purple" and "lighting" apart once the two are joined.
inline constexpr TextPair kHintExample{
    "\"Detailed portrait of a cybernetic cat in a neon city, cyberpunk style, high resolution, blue and purple "
    "lighting.\"",
    "\"Detailed portrait of a cybernetic cat in a neon city, cyberpunk style, high resolution, blue and purple "
    "lighting.\""};
inline constexpr TextPair kGotIt{"Got it", "Rozumím"};

} // namespace ai_texts

} // namespace velorin
