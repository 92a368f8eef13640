#pragma once

#include "support/relay/relay_directory.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velorin::test {

class RelayConnections;
class RelayDelays;

using RelaySignatureVerifier =
    std::function<bool(const QString &publicKey, const QString &challenge, const QString &signature)>;

// The relay's side of registration: the challenge sent to each new
// connection, the signature check of "register", the account's details and
// the device token.
class RelayRegistration {
public:
    struct Registered {
        QString phone;
        QString deviceId;
        bool firstTime = false;
    };

    RelayRegistration(RelayConnections &connections, RelayDirectory &directory, RelayDelays &delays);

    // By default every connection gets an "auth-challenge" right after it
    // opens, and a device token at its first registration.
    void setSendChallenge(bool send) { m_sendChallenge = send; }
    void setChallengeDelay(std::chrono::milliseconds delay) { m_challengeDelay = delay; }
    // The challenge text to send from now on; none for a fresh random one.
    void setFixedChallenge(std::optional<QString> challenge) { m_fixedChallenge = std::move(challenge); }
    // ECDSA P-256 over the challenge with the account's identity key by default.
    void setSignatureVerifier(RelaySignatureVerifier verifier) { m_verifier = std::move(verifier); }
    void setRequireSignature(bool require) { m_requireSignature = require; }
    void setIssueDeviceTokens(bool issue) { m_issueDeviceTokens = issue; }

    // Sends the challenge to a new connection, at once or after the delay.
    void greet(int connectionId);
    // The device that registered, or none when the registration was refused.
    std::optional<Registered> registerDevice(int connectionId, const RelayJson &frame);

private:
    void issueChallenge(int connectionId);
    void refuse(int connectionId, const QString &reason);

    RelayConnections &m_connections;
    RelayDirectory &m_directory;
    RelayDelays &m_delays;
    bool m_sendChallenge = true;
    std::chrono::milliseconds m_challengeDelay{0};
    std::optional<QString> m_fixedChallenge;
    RelaySignatureVerifier m_verifier;
    bool m_requireSignature = false;
    bool m_issueDeviceTokens = true;
};

} // namespace velorin::test
