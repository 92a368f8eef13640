#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin {

class EncryptionKeyManager;

// What one "register" frame says about this device.
struct RegisterFields {
    QString phone;
    QString name;
    // Only in the registration that follows an open.
    std::optional<QString> publicKey;
    QString deviceId;
    std::optional<QString> profilePhotoUrl;
    std::optional<QString> fcmToken;
    QStringList contacts;
    QMap<QString, qint64> lastSeq;
    qint64 lastMessageTimestamp = 0;
    bool hideStatus = false;
};

// The pieces of a registration: the frame and the signed challenge. The
// sign-in token comes from `ApiAuth::fetchIdToken`.
class WebSocketRegistration {
public:
    WebSocketRegistration() = delete;

    // Without "authSignature" and "authToken".
    static nlohmann::ordered_json buildFrame(const RegisterFields &fields);

    // Whether the text decodes to what a public key is written as: 33 or 65
    // bytes starting with a point-format byte. A signature over such a text
    // is exactly what a signed prekey is, so a server that sent one could
    // forge this account's prekeys with the answer.
    static bool looksLikePublicKeyText(const QString &challenge);

    // The challenge signed with the identity key; none, with a log line, for
    // a key text or when signing fails.
    static QCoro::Task<std::optional<QString>> signChallenge(QString challenge,
                                                             std::shared_ptr<EncryptionKeyManager> keyManager);
};

} // namespace velorin
