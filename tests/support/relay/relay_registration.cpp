/*
 * Takes a connection from its challenge to a registered device. greet stores a challenge on the
 * connection and sends it, and registerDevice later checks the signature against that stored text.
 * The checks come before the account is written, so a refused registration leaves its details
 * unchanged. A refusal only sends a frame; the connection stays open and keeps its challenge for
 * another try.
 */
#include "support/relay/relay_registration.h"

#include "core/crypto/crypto_utils.h"
#include "support/relay/relay_connections.h"
#include "support/relay/relay_delays.h"
#include "support/relay/relay_frames.h"

#include <QRandomGenerator>
#include <QUuid>

namespace velorin::test {

namespace {

QString randomChallenge() {
    QByteArray bytes(32, Qt::Uninitialized);
    // Fills the 32 bytes as eight 32-bit words, so the size must stay a multiple of four. The
    // base64 text has 44 characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64());
}

bool verifyWithIdentityKey(const QString &publicKey, const QString &challenge, const QString &signature) {
    // The verifier type puts the key first and verifySignature puts the challenge first. Both are
    // strings, so the compiler would not notice a swap.
    return CryptoUtils::verifySignature(challenge, publicKey, signature);
}

} // namespace

RelayRegistration::RelayRegistration(RelayConnections &connections, RelayDirectory &directory, RelayDelays &delays)
    : m_connections(connections), m_directory(directory), m_delays(delays), m_verifier(verifyWithIdentityKey) {}

void RelayRegistration::greet(int connectionId) {
    if (!m_sendChallenge) return;
    if (m_challengeDelay.count() <= 0) return issueChallenge(connectionId);
    // Only the id is kept during the delay, since the connection may close meanwhile;
    // issueChallenge looks it up again and gives up if it is gone.
    m_delays.after(m_challengeDelay, [this, connectionId] { issueChallenge(connectionId); });
}

void RelayRegistration::issueChallenge(int connectionId) {
    auto *connection = m_connections.find(connectionId);
    if (!connection) return;
    connection->challenge = m_fixedChallenge.value_or(randomChallenge());
    auto frame = framed("auth-challenge");
    frame["challenge"] = toStd(connection->challenge);
    m_connections.deliver(connectionId, frame);
}

void RelayRegistration::refuse(int connectionId, const QString &reason) {
    auto frame = framed("auth-required");
    frame["reason"] = toStd(reason);
    m_connections.deliver(connectionId, frame);
}

std::optional<RelayRegistration::Registered> RelayRegistration::registerDevice(int connectionId,
                                                                               const RelayJson &frame) {
    auto *connection = m_connections.find(connectionId);
    if (!connection) return std::nullopt;
    const QString phone = RelayDirectory::digitsOnly(textOf(frame, "phone"));
    const QString deviceId = textOf(frame, "deviceId");
    if (phone.isEmpty() || deviceId.isEmpty()) {
        refuse(connectionId, QStringLiteral("phone and device id required"));
        return std::nullopt;
    }

    const QString publicKey = textOf(frame, "publicKey");
    const auto *known = m_directory.findAccount(phone);
    const QString identity = !publicKey.isEmpty() ? publicKey : known ? known->identityKey : QString();
    const QString signature = textOf(frame, "authSignature");
    bool signatureValid = false;
    // A missing signature, or a connection that was never challenged, skips the check and is
    // refused only when signatures are required. An empty verifier also leaves signatureValid
    // false without refusing here.
    if (!signature.isEmpty() && !connection->challenge.isEmpty()) {
        signatureValid = m_verifier && m_verifier(identity, connection->challenge, signature);
        if (m_verifier && !signatureValid) {
            refuse(connectionId, QStringLiteral("invalid signature"));
            return std::nullopt;
        }
    }
    if (m_requireSignature && !signatureValid) {
        refuse(connectionId, QStringLiteral("signature required"));
        return std::nullopt;
    }

    auto &account = m_directory.account(phone);
    // A registration without a key keeps the stored one, while the details below are replaced on
    // each registration.
    if (!publicKey.isEmpty()) account.identityKey = publicKey;
    account.name = textOf(frame, "name");
    account.photoUrl = textOf(frame, "profilePhotoUrl");
    account.hideStatus = frame.value("hideStatus", false) == true;
    account.contacts = textsOf(frame, "contacts");
    m_directory.device(phone, deviceId);

    // Read before the flag is set below, so registering again on the same connection reports
    // false.
    const bool firstTime = !connection->registered;
    connection->phone = phone;
    connection->deviceId = deviceId;
    connection->registered = true;
    // The token is given once per connection, and only to a client that says it supports one.
    if (m_issueDeviceTokens && frame.value("supportsDeviceToken", false) == true && !connection->tokenIssued) {
        connection->tokenIssued = true;
        auto token = framed("device-token");
        const QString issued = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Stored before it is sent, so the directory already knows the token when the client first
        // uses it.
        m_directory.addRestToken(issued, phone);
        token["token"] = toStd(issued);
        m_connections.deliver(connectionId, token);
    }
    return Registered{phone, deviceId, firstTime};
}

} // namespace velorin::test
