#include "models/chat_list_place.h"

namespace velorin {

namespace {

// Newest first, none last; 0 when both are the same.
int newestFirst(const std::optional<qint64> &a, const std::optional<qint64> &b) {
    if (a == b) return 0;
    if (!a) return 1;
    if (!b) return -1;
    return *a > *b ? -1 : 1;
}

} // namespace

bool ChatListPlace::comesBefore(const ChatListPlace &other) const {
    if (const int byLast = newestFirst(lastMessageSecs, other.lastMessageSecs)) return byLast < 0;
    if (const int byNewest = newestFirst(newestMessageMs, other.newestMessageMs)) return byNewest < 0;
    // The store orders ids by their UTF-8 bytes.
    return phone.toUtf8() < other.phone.toUtf8();
}

} // namespace velorin
