/*
 * Defines the static entry point, which returns at once.
 */
#include "ui/main/add_contact_flow.h"

namespace velorin {

void AddContactFlow::showAddOptions(Providers &, VelorinApp &) {}

} // namespace velorin
