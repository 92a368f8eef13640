#include "support/device/simulated_device.h"

#include "core/crypto/crypto_utils.h"

#include <nlohmann/json.hpp>

namespace velorin::test {

namespace {
std::string str(const QString &text) {
    return text.toStdString();
}
} // namespace

SimulatedDevice::SimulatedDevice(QUrl relayUrl, QString phone, QString deviceId, EcKeyPair identity)
    : m_phone(std::move(phone)),
      m_deviceId(std::move(deviceId)),
      m_identity(std::move(identity)),
      m_client(std::make_unique<RelayClient>(std::move(relayUrl))) {}

SimulatedDevice::~SimulatedDevice() = default;

bool SimulatedDevice::open() {
    return m_client->open();
}

void SimulatedDevice::completeDeviceLink(const QString &qrPayload, const LinkPayload &payload,
                                         std::optional<QByteArray> sealingKey) {
    const auto qr = RelayJson::parse(qrPayload.toStdString());
    const auto sessionId = qr.at("sessionId").get<std::string>();
    const auto desktopKey = QString::fromStdString(qr.at("ephemeralPublicKey").get<std::string>());

    const auto ephemeral = CryptoUtils::generateKeyPair();
    const auto key = sealingKey.value_or(CryptoUtils::deriveSharedKey(ephemeral.privateKey, desktopKey));

    RelayJson inner = RelayJson::object();
    inner["phone"] = str(m_phone);
    inner["name"] = str(payload.name);
    inner["profilePhotoUrl"] = payload.profilePhotoUrl ? RelayJson(str(*payload.profilePhotoUrl)) : RelayJson();
    inner["identityPublicKey"] = str(m_identity.publicKey);
    inner["identityPrivateKey"] = str(m_identity.privateKey);
    const QString plaintext = payload.plaintext.value_or(QString::fromStdString(inner.dump()));

    RelayJson frame = RelayJson::object();
    frame["type"] = "link_device_complete";
    frame["sessionId"] = sessionId;
    frame["encryptedPayload"] = str(CryptoUtils::encrypt(plaintext, key));
    frame["senderEphemeralPublicKey"] = str(ephemeral.publicKey);
    m_client->send(frame);
}

} // namespace velorin::test
