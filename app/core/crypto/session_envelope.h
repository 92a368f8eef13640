#pragma once

#include "core/crypto/prekey_records.h"
#include "core/crypto/ratchet_message.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velorin {

// One content key sealed for one receiving device: the ratchet message, the
// sealing device's id and, while the session is new, the X3DH header.
struct SessionEnvelope {
    RatchetMessage m;
    QString s;
    std::optional<InitialMessageHeader> x;

    // {"v": 1, "s", "m", "x"}, "x" only when present.
    nlohmann::ordered_json toJson() const;
    // Base64 of the compact JSON text.
    QString encode() const;
    // Raises `CryptoException` for a text that is no envelope, another
    // version or no sending device; `FormatException` for ill-typed fields.
    static SessionEnvelope decode(const QString &text);
    static bool looksLikeEnvelope(const QString &text);
};

} // namespace velorin
