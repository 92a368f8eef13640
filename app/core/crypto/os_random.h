#pragma once

#include <cstddef>

namespace velorin {

// Fills `length` bytes from the kernel's cryptographic random source,
// straight from getrandom(2) on every call: no generator of this process
// stands in between. Blocks only until the kernel's source is seeded after
// boot; throws std::system_error if the kernel refuses.
void fillFromOsRandom(void *out, std::size_t length);

} // namespace velorin
