#pragma once

#include "l10n/app_localizations.h"
#include "models/contact.h"

#include <QColor>
#include <QList>

namespace velorin {

// The label colours of the inline menu that the theme does not name; the
// others are its grey and alert red.
inline constexpr QRgb kMenuWhite = 0xFFFFFFFF;
inline constexpr QRgb kLeaveGroupRed = 0xFFD00300;

enum class ContactMenuAction {
    editName,
    leaveGroup,
    deleteConversation,
    deleteContact,
    toggleBlock,
    chooseCategory,
    clearCategory,
    mute,
    archive,
    close,
};

struct ContactMenuEntry {
    ContactMenuAction action;
    QString label;
    QRgb color;

    friend bool operator==(const ContactMenuEntry &, const ContactMenuEntry &) = default;
};

// What the inline menu of `contact` offers, top to bottom: a group can be
// renamed and left, a person renamed, emptied, deleted and (un)blocked; both
// take a category, a mute, the archive and the close entry. `now` decides
// whether the chat counts as muted.
QList<ContactMenuEntry> contactMenuEntries(const Contact &contact, const QDateTime &now,
                                           const AppLocalizations &strings);

} // namespace velorin
