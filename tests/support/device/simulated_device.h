#pragma once

#include "core/crypto/ec_key_pair.h"
#include "support/relay/relay_client.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace velorin::test {

// Another device on the relay, built from the app's own protocol classes:
// the user's phone, or a device of another user.
class SimulatedDevice {
public:
    SimulatedDevice(QUrl relayUrl, QString phone, QString deviceId, EcKeyPair identity);
    ~SimulatedDevice();

    const QString &phone() const { return m_phone; }
    const QString &deviceId() const { return m_deviceId; }
    const EcKeyPair &identity() const { return m_identity; }
    RelayClient &client() { return *m_client; }

    // Opens the connection without registering (the phone's side of a link).
    bool open();

    // The phone's side of a device link: reads the QR payload, seals the
    // account's identity under the key derived from a fresh ephemeral pair and
    // the desktop's, and sends it through the relay. `sealingKey` replaces the
    // derived key, for payloads the desktop must not be able to open.
    struct LinkPayload {
        std::optional<QString> profilePhotoUrl;
        QString name = QStringLiteral("Phone Owner");
        // Replaces the whole plaintext when set.
        std::optional<QString> plaintext;
    };
    void completeDeviceLink(const QString &qrPayload, const LinkPayload &payload,
                            std::optional<QByteArray> sealingKey = std::nullopt);

private:
    QString m_phone;
    QString m_deviceId;
    EcKeyPair m_identity;
    std::unique_ptr<RelayClient> m_client;
};

} // namespace velorin::test
