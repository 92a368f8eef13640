#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

namespace velorin {

// What a receiver needs to find the message key: the sender's ratchet public
// key, the length of its previous sending chain and the message number.
struct RatchetHeader {
    QString dh;
    qint64 pn = 0;
    qint64 n = 0;

    // {"dh", "pn", "n"} in this order.
    nlohmann::ordered_json toJson() const;
    // "dh" must be a text; "pn" and "n" default to 0.
    static RatchetHeader fromJson(const nlohmann::ordered_json &json);
    // For log lines: no key material.
    QString toString() const;

    friend bool operator==(const RatchetHeader &, const RatchetHeader &) = default;
};

// One ratchet-encrypted text: the header and the AES-GCM blob text.
struct RatchetMessage {
    RatchetHeader h;
    QString c;

    // {"h": header, "c": blob}.
    nlohmann::ordered_json toJson() const;
    static RatchetMessage fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const RatchetMessage &, const RatchetMessage &) = default;
};

} // namespace velorin
