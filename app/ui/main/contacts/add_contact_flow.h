#pragma once

#include "ui/main/contacts/contact_ui_context.h"

#include <qcoro/qcorotask.h>

namespace velorin {

class Providers;
class VelorinApp;

// What the main screen's add button offers: add a contact, create a group,
// manage the categories.
class AddContactFlow {
public:
    // Opens the menu of the three actions over `root`.
    static void showAddOptions(Providers &providers, VelorinApp &root);

    // The add-contact dialog; a confirmed contact is stored and completed
    // from the server's profile after it has closed.
    static QCoro::Task<void> showAddContactDialog(ContactUiContext context);
    // The create-group dialog over the contacts of the chat list; "Create"
    // asks the server for the group, which announces it when made.
    static QCoro::Task<void> showCreateGroupDialog(ContactUiContext context);
};

} // namespace velorin
