/*
 * Supplies the call wording as English and Czech pairs fixed at compile time. One of them, the
 * notice about a blocked microphone or camera, depends on the platform being built for; the rest
 * are shared. QtGlobal is included for the platform macro: were the macro not defined, the #ifdef
 * would quietly take the other branch on Windows.
 */
#pragma once

#include "l10n/text_pair.h"

#include <QtGlobal>

namespace velorin {

// The texts of the calls: the session's errors and the call screen.
namespace call_texts {

#ifdef Q_OS_WIN
inline constexpr TextPair kMediaBlocked{
    "Windows is blocking microphone/camera access for desktop apps. Check Windows Settings, Privacy and security, "
    "Microphone/Camera, and allow access for desktop apps and for Velorin specifically.",
    "Windows blokuje přístup k mikrofonu/kameře pro desktopové aplikace. Zkontroluj Nastavení Windows, Soukromí a "
    "zabezpečení, Mikrofon/Kamera a povol tam přístup pro desktopové aplikace i pro Velorin konkrétně."};
#else
// Has the same name as the Windows text, so callers need no platform check of their own. A change
// of the name has to be made in both branches.
inline constexpr TextPair kMediaBlocked{
    "Could not open the microphone or camera. Check that it is connected, not used by another program and allowed "
    "in the system settings.",
    "Mikrofon nebo kameru se nepodařilo otevřít. Zkontroluj, že je připojený, že ho nepoužívá jiný program a že je "
    "přístup povolen v nastavení systému."};
#endif
inline constexpr TextPair kConnectionFailed{"The connection failed. Check your VPN or your internet connection.",
                                            "Spojení selhalo. Zkontrolujte VPN nebo připojení k internetu."};

inline constexpr TextPair kEndingCall{"Ending the call...", "Ukončuji hovor..."};
inline constexpr TextPair kDialling{"Dialling...", "Vytáčím..."};
inline constexpr TextPair kIncomingVideoCall{"Incoming video call", "Příchozí video hovor"};
inline constexpr TextPair kIncomingCall{"Incoming call", "Příchozí hovor"};
inline constexpr TextPair kAccept{"Accept", "Přijmout"};
inline constexpr TextPair kHangUp{"Hang up", "Zavěsit"};
inline constexpr TextPair kSwitchCamera{"Switch camera", "Přepnout kameru"};

} // namespace call_texts

} // namespace velorin
