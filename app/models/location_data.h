#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

namespace velorin {

// A shared location: degrees of latitude and longitude and an optional
// human-readable address.
struct LocationData {
    double lat = 0;
    double lng = 0;
    std::optional<QString> addr;

    // {"lat", "lng"} as reals, then "addr" only when there is one.
    nlohmann::ordered_json toJson() const;
    // Also reads "latitude", "longitude" and "address"; numbers given as
    // texts are parsed, a text naming no finite number ("nan", "inf", "1e999")
    // is not a number, anything else unreadable is 0. Never fails on an object.
    static LocationData fromJson(const nlohmann::ordered_json &json);

    // Raises `FormatException` unless both coordinates are finite degrees of
    // a place: latitude within -90 … 90, longitude within -180 … 180.
    void checkRange() const;

    // Plain number comparison: a NaN equals nothing.
    friend bool operator==(const LocationData &, const LocationData &) = default;
};

size_t qHash(const LocationData &location, size_t seed = 0);

} // namespace velorin
