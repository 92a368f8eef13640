/*
 * Defines small value records whose defaulted equality compares each field, so two updates are
 * equal only when all their fields match.
 */
#pragma once

#include <QString>

#include <optional>

namespace velorin {

// The plain records that the connection's event streams carry.

struct UserStatusUpdate {
    bool isOnline = false;
    QString phone;

    bool operator==(const UserStatusUpdate &) const = default;
};

struct TypingUpdate {
    bool isTyping = false;
    QString phone;
    // None and an empty room id are different values, also when compared.
    std::optional<QString> roomId;

    bool operator==(const TypingUpdate &) const = default;
};

struct TrafficUpdate {
    int downKb = 0;
    bool isDownloading = false;
    bool isUploading = false;
    int upKb = 0;

    bool operator==(const TrafficUpdate &) const = default;
};

} // namespace velorin
