#pragma once

#include "models/contact.h"
#include "ui/main/contacts/contact_ui_context.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

// Asks for a new name of the chat, starting from its current one: the text
// trimmed on "Save", none on "Cancel" or any other way out.
QCoro::Task<std::optional<QString>> showEditNameDialog(ContactUiContext context, Contact contact);

} // namespace velorin
