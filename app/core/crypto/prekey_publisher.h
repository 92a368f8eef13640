#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace velorin {

// The server's side of this device's own prekeys. Only public forms cross
// it: {"keyId", "publicKey"} per one-time prekey and {"keyId", "publicKey",
// "signature"} for the signed one.
class PrekeyPublisher {
public:
    virtual ~PrekeyPublisher() = default;

    // Whether a socket is open and not in the middle of connecting.
    virtual bool canPublish() const = 0;
    // Sends one frame without waiting for an answer; the server's count comes
    // back to the prekey service later.
    virtual void publishPrekeys(const std::vector<nlohmann::ordered_json> &oneTimePrekeys,
                                const std::optional<nlohmann::ordered_json> &signedPrekey) = 0;
    virtual void requestPrekeyCount() = 0;
};

} // namespace velorin
