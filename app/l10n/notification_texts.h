#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// The texts of the desktop notifications of new messages.
namespace notification_texts {

// What a notification says of any message while the app lock is on: the
// message stays behind the lock, only the chat's name is shown.
inline constexpr TextPair kLockedMessage{"New message", "Nová zpráva"};

} // namespace notification_texts

} // namespace velorin
