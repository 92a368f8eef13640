#pragma once

#include <QHashFunctions>
#include <QString>

#include <functional>
#include <optional>

namespace velorin {

// One device of one account: "phone.deviceId" keys sealed content keys,
// stored sessions and the per-device chains.
struct SessionAddress {
    QString phone;
    QString deviceId;

    QString toString() const { return phone + QLatin1Char('.') + deviceId; }
    // Splits at the first point; none when there is none, or it stands first
    // or last.
    static std::optional<SessionAddress> parse(const QString &text);

    friend bool operator==(const SessionAddress &, const SessionAddress &) = default;
};

inline size_t qHash(const SessionAddress &address, size_t seed = 0) {
    return qHashMulti(seed, address.phone, address.deviceId);
}

} // namespace velorin

template <>
struct std::hash<velorin::SessionAddress> {
    size_t operator()(const velorin::SessionAddress &address) const noexcept { return qHash(address); }
};
