#include "core/crypto/os_random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace velorin {

void fillFromOsRandom(void *out, std::size_t length) {
    auto *cursor = static_cast<unsigned char *>(out);
    while (length > 0) {
        // Large requests may come back short, and a signal may cut one off.
        const ssize_t got = getrandom(cursor, length, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "reading the system's random source");
        }
        cursor += got;
        length -= static_cast<std::size_t>(got);
    }
}

} // namespace velorin
