/*
 * Builds the JSON frame that registers this device and signs the server's challenge with the
 * private key. The challenge is tested for the shape of a public key before the private key is
 * read, so such a text never reaches the signing step. Refusal and failure both end in an empty
 * result and a log line, which leaves the caller one case to handle.
 */
#include "infra/websocket/websocket_registration.h"

#include "core/crypto/crypto_utils.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;
constexpr const char *kTag = "[Velorin WS]";

std::string utf8(const QString &text) {
    return text.toStdString();
}

bool isPointEncoding(const QByteArray &bytes) {
    // A point is one format byte plus 32 bytes (33) or 64 bytes (65). The size test comes first
    // because front() must not be called on an empty array.
    if (bytes.size() != 33 && bytes.size() != 65) return false;
    const auto format = static_cast<unsigned char>(bytes.front());
    return format == 0x02 || format == 0x03 || format == 0x04 || format == 0x06 || format == 0x07;
}

} // namespace

Json WebSocketRegistration::buildFrame(const RegisterFields &fields) {
    Json frame = Json::object();
    frame["type"] = "register";
    frame["phone"] = utf8(fields.phone);
    frame["name"] = utf8(fields.name);
    if (fields.publicKey) frame["publicKey"] = utf8(*fields.publicKey);
    frame["deviceId"] = utf8(fields.deviceId);
    frame["platform"] = "desktop";
    frame["supportsDeviceToken"] = true;
    if (fields.profilePhotoUrl) frame["profilePhotoUrl"] = utf8(*fields.profilePhotoUrl);
    if (fields.fcmToken) frame["fcmToken"] = utf8(*fields.fcmToken);
    // Starting from an explicit array, and from an explicit object for the sequence map below,
    // makes empty collections go out as [] and {} rather than null.
    Json contacts = Json::array();
    for (const auto &contact : fields.contacts) contacts.push_back(utf8(contact));
    frame["contacts"] = std::move(contacts);
    Json lastSeq = Json::object();
    for (auto it = fields.lastSeq.cbegin(); it != fields.lastSeq.cend(); ++it)
        lastSeq[utf8(it.key())] = static_cast<std::int64_t>(it.value());
    frame["lastSeq"] = std::move(lastSeq);
    frame["lastMessageTimestamp"] = static_cast<std::int64_t>(fields.lastMessageTimestamp);
    frame["hideStatus"] = fields.hideStatus;
    return frame;
}

bool WebSocketRegistration::looksLikePublicKeyText(const QString &challenge) {
    // Both alphabets and the forgiving decoder: anything a peer might read
    // as a key counts.
    const QByteArray text = challenge.trimmed().toLatin1();
    // For example, 44 characters beginning with "Ag" decode to 33 bytes led by 0x02, so the
    // challenge is refused.
    return isPointEncoding(QByteArray::fromBase64(text, QByteArray::Base64Encoding)) ||
           isPointEncoding(QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding));
}

QCoro::Task<std::optional<QString>> WebSocketRegistration::signChallenge(QString challenge,
                                                                         std::shared_ptr<EncryptionKeyManager> keyManager) {
    if (looksLikePublicKeyText(challenge)) {
        logTagged(kTag) << "Refusing to sign an auth challenge that reads as a public key -- registering unsigned.";
        co_return std::nullopt;
    }
    std::exception_ptr failure;
    try {
        auto reading = keyManager->getMyPrivateKey();
        auto privateKey = co_await std::move(reading);
        co_return CryptoUtils::signChallenge(challenge, privateKey);
    } catch (...) {
        // An exception from reading the key or from signing stops here; whoever awaits the result
        // sees no signature instead.
        failure = std::current_exception();
    }
    logTagged(kTag) << "Could not sign the auth challenge:" << describeFailure(failure);
    co_return std::nullopt;
}

} // namespace velorin
