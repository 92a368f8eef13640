#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the loading screen with its update dialog, the lock screen and
// the device-link screen.
namespace start_texts {

inline constexpr TextPair kLocked{"Velorin is locked", "Velorin je uzamčen"};
inline constexpr TextPair kVerifying{"Verifying...", "Ověřuji..."};
inline constexpr TextPair kUnlock{"Unlock", "Odemknout"};
// Where the computer checks the user's login password instead of a prompt of its own.
inline constexpr TextPair kLoginPassword{"Your computer login password", "Heslo, kterým se přihlašuješ do počítače"};
inline constexpr TextPair kWrongPassword{"Wrong password. Try again.", "Nesprávné heslo. Zkus to znovu."};
// %1: whole seconds left.
inline constexpr TextPair kTooManyWrongPasswords{"Too many wrong passwords. Try again in %1 s.",
                                                 "Příliš mnoho nesprávných hesel. Zkus to znovu za %1 s."};
inline constexpr TextPair kCannotVerify{
    "This computer has no way to verify you (its sign-in verification is not available), so the lock cannot be "
    "opened. Signing out opens Velorin again; it deletes the chats stored on this computer.",
    "Tento počítač tě nemá jak ověřit (jeho ověření přihlášení není dostupné), proto zámek nejde odemknout. "
    "Odhlášením se Velorin znovu otevře; smaže chaty uložené v tomto počítači."};
inline constexpr TextPair kSignOut{"Sign out", "Odhlásit se"};
inline constexpr TextPair kConfirmSignOut{"Sign out and delete the data on this computer?",
                                          "Odhlásit se a smazat data v tomto počítači?"};
inline constexpr TextPair kCancel{"Cancel", "Zrušit"};
// After a failed attempt at the lock: the same way out as above.
inline constexpr TextPair kCannotUnlock{
    "Cannot unlock? Signing out opens Velorin again; it deletes the chats stored on this computer.",
    "Nejde to odemknout? Odhlášením se Velorin znovu otevře; smaže chaty uložené v tomto počítači."};

// Turning the app lock on where the computer checks the login password: the
// password is asked for once first, so that the lock is never set where it
// could not be opened.
inline constexpr TextPair kTurnLockOn{"Turn on the app lock", "Zapnout zámek aplikace"};
inline constexpr TextPair kConfirmWithPassword{
    "Type your computer login password to confirm it is you. The lock will ask for it.",
    "Zadej heslo, kterým se přihlašuješ do počítače, a potvrď, že jsi to ty. Zámek se na něj bude ptát."};
inline constexpr TextPair kConfirm{"Confirm", "Potvrdit"};
inline constexpr TextPair kLockStaysOff{"The password was not accepted. The app lock stays off.",
                                        "Heslo nebylo přijato. Zámek aplikace zůstává vypnutý."};

// Files handed to the program ("Open with") that it cannot read. %1: their names.
inline constexpr TextPair kSharedFilesLeftOut{"Not shared (missing, unreadable or a folder): %1",
                                              "Nesdíleno (chybí, nelze číst nebo je to složka): %1"};

inline constexpr TextPair kLinkTitle{"Sign in on this computer", "Přihlásit tento počítač"};
inline constexpr TextPair kLinkInstruction{
    "Open Velorin on your phone, go to Settings, \"Link a computer\", and scan this code.",
    "Otevři Velorin na telefonu → Nastavení → \"Přihlásit počítač\" a naskenuj tenhle kód."};
inline constexpr TextPair kSigningIn{"Signing in...", "Přihlašuji..."};
inline constexpr TextPair kNewCode{"Generate a new code", "Vygenerovat nový kód"};
// Above the code after the server signed the device out.
inline constexpr TextPair kSignedOutAccountChanged{
    "This computer was signed out because your phone's account changed. Link it again to continue.",
    "Tento počítač byl odhlášen, protože se změnil účet v telefonu. Pro pokračování ho znovu propoj."};
inline constexpr TextPair kPairingFailed{"Pairing could not be started: ", "Nepodařilo se spustit párování: "};
inline constexpr TextPair kCodeExpired{"The QR code has expired. Please generate a new one.",
                                       "Platnost QR kódu vypršela. Vygeneruj prosím nový."};
inline constexpr TextPair kSignInFailed{"Signing in failed: ", "Přihlášení se nezdařilo: "};

inline constexpr TextPair kUpdateTitle{"New version available", "Nová verze dostupná"};
inline constexpr TextPair kDownloading{"Downloading the update...", "Stahuji aktualizaci..."};
inline constexpr TextPair kOpenDownloadPage{"Open the download page", "Otevřít stránku ke stažení"};
inline constexpr TextPair kUpdateOffer{"A new version of the app is available.", "Byla nalezena nová verze aplikace."};
inline constexpr TextPair kRestartsItself{"The app restarts by itself once it is downloaded.",
                                          "Aplikace se po stažení sama restartuje."};
inline constexpr TextPair kUpdateTrouble{
    "If the update gives you trouble, see the guide on the website or write to support:",
    "V případě problémů s aktualizací nahlédněte na web na návod, nebo napište na support:"};
inline constexpr TextPair kGuide{"Guide and troubleshooting", "Návod a řešení potíží"};
inline constexpr TextPair kContactForm{"Write via the contact form", "Napsat přes kontaktní formulář"};
inline constexpr TextPair kLater{"Later", "Později"};
inline constexpr TextPair kUpdate{"Update", "Aktualizovat"};
inline constexpr TextPair kTryAgain{"Try again", "Zkusit znovu"};
inline constexpr TextPair kInstallerNotStarted{"The installer could not be started: ",
                                               "Nepodařilo se spustit instalátor: "};
inline constexpr TextPair kNotOnServer{
    "The installer is not on the server yet. The new version has been announced but its file has not finished "
    "uploading. Try again a little later.",
    "Instalační soubor zatím na serveru není. Nová verze je ohlášená, ale její soubor se ještě nedonahrál. Zkuste to "
    "prosím za chvíli znovu."};
inline constexpr TextPair kDownloadFailed{
    "The update could not be downloaded. Check your connection and try again.",
    "Aktualizaci se nepodařilo stáhnout. Zkontrolujte připojení a zkuste to znovu."};
// This system has no installer: the update is fetched from the website.
inline constexpr TextPair kDownloadFromWebsite{
    "Download the new version from the website and install it the way you installed this one.",
    "Stáhněte novou verzi z webu a nainstalujte ji stejně jako tuto."};

} // namespace start_texts

} // namespace velorin
