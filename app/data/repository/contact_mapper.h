#pragma once

#include "models/contact.h"

namespace velorin {

struct ContactEntry;

// The stored row as the domain's contact; the group flag follows from the id.
Contact contactFromEntry(const ContactEntry &entry);

} // namespace velorin
