/*
 * Holds the fixed wording for viewing, saving, deleting and editing media as English and Czech
 * pairs, resolved only when a caller passes its AppLocalizations to TextPair::in. Some entries are
 * complete sentences, while others are fragments that the caller completes with a count or a
 * reason. Those fragments carry their own spaces, colons and brackets, so trimming one changes the
 * assembled sentence. Names such as kDone also exist in sync_texts with other words, and the
 * enclosing namespace keeps the two apart.
 */
#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the photo pager, the video and PDF viewers, the save and
// share sheet, the media and document galleries and the image editor.
namespace viewer_texts {

inline constexpr TextPair kSaveShare{"Save / share", "Uložit / sdílet"};
inline constexpr TextPair kSaveToGallery{"Save to gallery", "Uložit do galerie"};
inline constexpr TextPair kShare{"Share", "Sdílet"};
// A temporary state, which is why the text asks for another try; the other failure texts here make
// no such promise.
inline constexpr TextPair kStillDownloading{"The photo is still downloading, please try again in a moment.",
                                            "Fotka se ještě stahuje, zkus to prosím za chvíli."};
inline constexpr TextPair kPhotoSaved{"Photo saved to the gallery.", "Fotka uložena do galerie."};
// A prefix that ends in a colon and a space, so that a reason can follow directly. kNoGallery
// starts in lower case to fit here: "Saving failed: this computer offers no picture gallery".
inline constexpr TextPair kSavingFailed{"Saving failed: ", "Uložení se nezdařilo: "};
inline constexpr TextPair kSharingFailed{"Sharing failed: ", "Sdílení se nezdařilo: "};
// Where the system offers no gallery to save to.
inline constexpr TextPair kNoGallery{"this computer offers no picture gallery", "tento počítač nemá galerii obrázků"};

inline constexpr TextPair kClose{"Close", "Zavřít"};
inline constexpr TextPair kBack{"Back", "Zpět"};
inline constexpr TextPair kFile{"File", "Soubor"};
// The PDF texts keep their causes apart: this one blames the file, kPdfNeedsPassword names a
// protected file, and kPdfViewerMissing blames the installation, where another file would not
// help.
inline constexpr TextPair kPdfCannotOpen{"This file cannot be shown as a PDF.", "Tento soubor nelze zobrazit jako PDF."};
// In place of a page whose size is beyond what the viewer renders.
inline constexpr TextPair kPdfPageTooLarge{"This page is too large to show.", "Tato stránka je příliš velká na zobrazení."};
inline constexpr TextPair kPdfNeedsPassword{"This PDF is protected by a password.", "Toto PDF je chráněno heslem."};
// When the program's media part (the library that plays videos and shows PDFs) is missing or broken.
inline constexpr TextPair kPdfViewerMissing{"PDF files cannot be shown: a part of the program is missing.",
                                            "Soubory PDF nelze zobrazit: chybí část programu."};
inline constexpr TextPair kVideoPlayerMissing{"Videos cannot be played: a part of the program is missing.",
                                              "Videa nelze přehrát: chybí část programu."};

// The bracket is left open on purpose: the caller appends the count and the closing bracket, so 12
// gives "Media gallery (12)".
inline constexpr TextPair kMediaGalleryTitle{"Media gallery (", "Galerie médií ("};
// Left open in the same way as kMediaGalleryTitle and completed with a count and a bracket.
inline constexpr TextPair kDocumentsTitle{"Documents (", "Dokumenty ("};
inline constexpr TextPair kSelected{"Selected: ", "Vybráno: "};
inline constexpr TextPair kDeleteFromStorage{"Delete from storage", "Smazat z paměti"};
inline constexpr TextPair kNoMedia{"No media available", "Žádná média k dispozici"};
inline constexpr TextPair kNoDocuments{"No documents", "Žádné dokumenty"};
// Start and end wrap a count and hold the spaces on both sides of it: "Delete " with 5 and "
// files?" reads "Delete 5 files?".
inline constexpr TextPair kDeleteQuestionStart{"Delete ", "Smazat "};
inline constexpr TextPair kDeleteQuestionEnd{" files?", " souborů?"};
// The two line breaks put an empty line between what happens now and the warning, so the place
// that shows this text has to keep line breaks. The warning matters because the deletion can be
// final: the server may no longer hold a copy.
inline constexpr TextPair kDeleteMediaExplanation{
    "The media is deleted only from this device, to free up space.\n\nNote: in a one to one chat the server deletes "
    "media shortly after delivery. Once they are gone from the phone they cannot be restored or downloaded again.",
    "Média budou smazána pouze z tohoto zařízení pro uvolnění místa.\n\nUpozornění: V chatu 1:1 server média krátce "
    "po doručení maže. Po smazání z telefonu je už nebude možné obnovit ani stáhnout znovu."};
// Differs from kDeleteMediaExplanation only in its opening sentence. The note about the server is
// repeated word for word in both languages, so a change to it has to be made in both places.
inline constexpr TextPair kDeleteFilesExplanation{
    "The files are deleted only from this device, to free up space.\n\nNote: in a one to one chat the server deletes "
    "media shortly after delivery. Once they are gone from the phone they cannot be restored or downloaded again.",
    "Soubory budou smazány pouze z tohoto zařízení pro uvolnění místa.\n\nUpozornění: V chatu 1:1 server média "
    "krátce po doručení maže. Po smazání z telefonu je už nebude možné obnovit ani stáhnout znovu."};
inline constexpr TextPair kCancel{"Cancel", "Zrušit"};
inline constexpr TextPair kDelete{"Delete", "Smazat"};
// Wraps a count together with kDeletedEnd, as the delete question does: 5 gives "Deleted 5 files".
inline constexpr TextPair kDeletedStart{"Deleted ", "Smazáno "};
inline constexpr TextPair kDeletedEnd{" files", " souborů"};
inline constexpr TextPair kPinUnpin{"Pin / unpin", "Připnout / odepnout"};
inline constexpr TextPair kDocument{"Document", "Dokument"};
inline constexpr TextPair kDownloaded{"Downloaded", "Staženo"};
inline constexpr TextPair kOnTheServer{"On the server", "Na serveru"};
inline constexpr TextPair kNotDownloaded{"The file is not downloaded on this device",
                                         "Soubor není stažen v tomto zařízení"};

inline constexpr TextPair kPreview{"Preview", "Náhled"};
inline constexpr TextPair kEditPhoto{"Edit photo", "Upravit fotku"};
// The capitals are part of the literal in both languages, so the text needs no change of case when
// it is shown.
inline constexpr TextPair kDone{"DONE", "HOTOVO"};
inline constexpr TextPair kEdit{"Edit", "Upravit"};
inline constexpr TextPair kSend{"Send", "Odeslat"};
inline constexpr TextPair kDraw{"Draw", "Kreslit"};
inline constexpr TextPair kCrop{"Crop", "Oříznout"};
inline constexpr TextPair kText{"Text", "Text"};
inline constexpr TextPair kFilters{"Filters", "Filtry"};
inline constexpr TextPair kRotate{"Rotate", "Otočit"};
inline constexpr TextPair kReset{"Reset", "Reset"};
inline constexpr TextPair kOriginal{"Original", "Původní"};
inline constexpr TextPair kInsertText{"Insert text", "Vložit text"};
inline constexpr TextPair kWriteSomething{"Write something...", "Napiš něco..."};
inline constexpr TextPair kInsert{"Insert", "Vložit"};
inline constexpr TextPair kEditFailed{"The edited photo could not be created.", "Upravenou fotku se nepodařilo vytvořit."};
inline constexpr TextPair kCannotOpenImage{"This image cannot be opened.", "Tento obrázek nelze otevřít."};

} // namespace viewer_texts

} // namespace velorin
