#pragma once

#include <QString>

#include <optional>

namespace velorin {

// Where a chat stands on the chat list. The newest last message comes first
// (the chat keeps whole seconds); chats whose last messages share a second go
// by their newest stored message to the millisecond, then by id in byte
// order, so the order never depends on when rows were written. A missing
// time comes after every time.
struct ChatListPlace {
    std::optional<qint64> lastMessageSecs;
    std::optional<qint64> newestMessageMs;
    QString phone;

    bool comesBefore(const ChatListPlace &other) const;
    friend bool operator==(const ChatListPlace &, const ChatListPlace &) = default;
};

} // namespace velorin
