/*
 * Decides which actions a contact's menu offers, in display order, with each label already in the
 * user's language and its colour. It keeps no state, so a change to the contact or to the mute
 * state needs a new call.
 */
#include "ui/main/contacts/contact_menu_entries.h"

#include "l10n/contact_texts.h"
#include "ui/theme/theme_constants.h"

namespace velorin {

using namespace contact_texts;

// The length varies with the contact: a group without a category gets 2 + 1 + 3 = 6 entries, a
// person with one gets 4 + 2 + 3 = 9.
QList<ContactMenuEntry> contactMenuEntries(const Contact &contact, const QDateTime &now,
                                           const AppLocalizations &strings) {
    using Action = ContactMenuAction;
    QList<ContactMenuEntry> entries;
    auto add = [&](Action action, const TextPair &label, QRgb color) {
        entries.append({action, label.in(strings), color});
    };
    if (contact.isGroup) {
        add(Action::editName, kEditGroupName, kMenuWhite);
        add(Action::leaveGroup, kLeaveGroup, kLeaveGroupRed);
    } else {
        add(Action::editName, kEditContact, kMenuWhite);
        add(Action::deleteConversation, kDeleteConversation, kAlertRed);
        add(Action::deleteContact, kDeleteContact, kAlertRed);
        if (contact.isBlocked)
            add(Action::toggleBlock, kUnblockContact, kMenuWhite);
        else
            add(Action::toggleBlock, kBlockContact, kAlertRed);
    }
    // Clearing is offered only when there is a category to clear.
    if (contact.category) {
        add(Action::chooseCategory, kChangeCategory, kMenuWhite);
        add(Action::clearCategory, kClearCategory, kMidGrey);
    } else {
        add(Action::chooseCategory, kSetCategory, kMenuWhite);
    }
    add(Action::mute, contact.isMuted(now) ? kChangeMute : kMuteNotifications, kMenuWhite);
    add(Action::archive, kArchive, kMenuWhite);
    add(Action::close, kCancel, kMidGrey);
    return entries;
}

} // namespace velorin
