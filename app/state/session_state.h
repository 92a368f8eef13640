#pragma once

#include <QString>

#include <optional>

namespace velorin {

// Who is signed in on this device. Immutable: a change replaces the whole state.
struct SessionState {
    // Digits only; empty when none is stored.
    QString phone;
    // Empty when none is stored.
    QString name;
    std::optional<QString> profilePhoto;
    std::optional<QString> fcmToken;

    // Signed in: both a phone and a name.
    bool isAuthenticated() const { return !phone.isEmpty() && !name.isEmpty(); }

    friend bool operator==(const SessionState &, const SessionState &) = default;
};

} // namespace velorin
