/*
 * Runs a second device against the relay with the app's own prekey, cipher and outgoing classes,
 * all writing through one client. Incoming frames pass `onFrame`, which feeds prekey answers to
 * the prekey API and hands the rest to `onOtherFrame`. Registration comes before publishing,
 * because the prekey API counts as ready only once the device is registered and connected.
 * Sending, opening and publishing block until their results arrive, so they must not be called
 * from inside a frame handler. Each message has one content key, which seals its body and media
 * and later its reactions and edits.
 */
#include "support/device/simulated_device.h"

#include "core/crypto/content_crypto.h"
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/phone_utils.h"
#include "data/local/ratchet_session_store.h"
#include "data/services/prekey_service.h"
#include "data/services/session_cipher.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "infra/websocket/websocket_prekey_api.h"
#include "infra/websocket/websocket_registration.h"
#include "models/pending_delivery.h"
#include "support/session_device.h"
#include "support/wait_for.h"

#include <QDir>
#include <QUuid>
#include <nlohmann/json.hpp>

namespace velorin::test {

namespace {
std::string str(const QString &text) {
    return text.toStdString();
}

// A missing, null or non-string field gives none, while an empty string stays a value.
std::optional<QString> optionalText(const RelayJson &frame, const char *key) {
    const auto value = frame.find(key);
    if (value == frame.end() || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// `given`, then `addresses`, joined with commas as a
// message lists its media.
std::optional<QString> withAttachments(const std::optional<QString> &given, const QStringList &addresses) {
    // A given "a" with addresses "b" and "c" becomes "a,b,c". With nothing to join, `given` is
    // returned untouched, so an absent field stays absent.
    QStringList all;
    if (given && !given->isEmpty()) all.append(*given);
    all += addresses;
    if (all.isEmpty()) return given;
    return all.join(QLatin1Char(','));
}
} // namespace

// The members are set in the order of their declaration, so `m_name` can read `m_deviceId` after
// the parameter was moved from. The prekey API is built before the session, which takes it as both
// its directory and its publisher.
SimulatedDevice::SimulatedDevice(QUrl relayUrl, QString phone, QString deviceId, EcKeyPair identity, QString workDir)
    : m_phone(std::move(phone)),
      m_deviceId(std::move(deviceId)),
      m_identity(std::move(identity)),
      m_name(QStringLiteral("Device ") + m_deviceId),
      m_client(std::make_unique<RelayClient>(std::move(relayUrl))) {
    // The lambda holds a bare pointer to the client. `m_client` is declared before the prekey API,
    // the session and the outgoing API, so it is destroyed after these members. The returned flag
    // says that the connection stands after the write, not that the relay took the text.
    m_prekeyApi = std::make_shared<WebSocketPrekeyApi>(
        [client = m_client.get()](const QString &text) {
            client->sendText(text);
            return client->isConnected();
        },
        [this] { return m_registered && m_client->isConnected(); });
    m_client->onFrame = [this](const RelayJson &frame) { onFrame(frame); };

    const QString base = QDir(workDir).filePath(m_phone + QLatin1Char('_') + m_deviceId);
    SessionDevice::Options options;
    options.databasePath = base + QStringLiteral(".sqlite");
    options.preferencesPath = base + QStringLiteral(".json");
    options.phone = m_phone;
    options.deviceId = m_deviceId;
    options.identity = m_identity;
    options.remoteDirectory = m_prekeyApi;
    options.remotePublisher = m_prekeyApi;
    m_session = std::make_unique<SessionDevice>(std::move(options));
    m_outgoing = std::make_unique<WebSocketOutgoingApi>(
        [client = m_client.get()](const QString &text) {
            client->sendText(text);
            return client->isConnected();
        },
        m_phone, [id = m_deviceId] { return std::optional<QString>(id); }, std::make_shared<PendingDelivery>());
}

// Disposes of the prekey API while the client and the session still exist, since members are
// destroyed only after this body.
SimulatedDevice::~SimulatedDevice() {
    m_prekeyApi->dispose();
}

SessionCipher &SimulatedDevice::cipher() {
    return m_session->cipher();
}

// Prekey answers are sorted out by type and never reach `onOtherFrame`. An exception thrown by
// that handler ends in the catch below too, so a test sees no trace of it.
void SimulatedDevice::onFrame(const RelayJson &frame) {
    const auto type = frame.value("type", std::string());
    try {
        if (type == "device-list") m_prekeyApi->handleDeviceList(frame);
        else if (type == "prekey-bundle") m_prekeyApi->handlePrekeyBundle(frame);
        else if (type == "prekey-count" || type == "prekeys-accepted") m_prekeyApi->handleCount(frame);
        else if (onOtherFrame) onOtherFrame(frame);
    } catch (const std::exception &) {
        // The relay only answers well-formed; a test that scripts otherwise
        // sees the request time out.
    }
}

bool SimulatedDevice::open() {
    return m_client->isConnected() || m_client->open();
}

// Waits for the relay's challenge, signs it with the identity key and succeeds when a new device
// token arrives. `m_registered` follows the outcome, and with it the readiness the prekey API asks
// for.
bool SimulatedDevice::registerDevice(const QStringList &contacts) {
    if (!open()) return false;
    m_client->waitFor(QStringLiteral("auth-challenge"));
    RegisterFields fields;
    fields.phone = m_phone;
    fields.name = m_name;
    fields.publicKey = m_identity.publicKey;
    fields.deviceId = m_deviceId;
    for (const auto &contact : contacts) fields.contacts.append(cleanPhoneOrRoomId(contact));
    auto frame = WebSocketRegistration::buildFrame(fields);
    const auto challenges = m_client->framesOfType(QStringLiteral("auth-challenge"));
    // Without a challenge the frame goes out unsigned and the relay's answer decides. With
    // several, the last one is signed.
    if (!challenges.empty()) {
        const auto challenge = QString::fromStdString(challenges.back().value("challenge", std::string()));
        frame["authSignature"] = str(CryptoUtils::signChallenge(challenge, m_identity.privateKey));
    }
    // Counted before sending, so that a token from an earlier registration is not taken for the
    // answer: with one already received, the wait is for the second.
    const auto tokens = m_client->framesOfType(QStringLiteral("device-token")).size();
    m_client->send(frame);
    m_registered = m_client->waitFor(QStringLiteral("device-token"), static_cast<int>(tokens) + 1);
    return m_registered;
}

// Both counts are taken before publishing, so only answers that arrive afterwards end the wait.
// Either kind will do, since the relay may confirm new prekeys or merely report how many are left.
bool SimulatedDevice::publishPrekeys() {
    const auto accepted = static_cast<int>(m_client->framesOfType(QStringLiteral("prekeys-accepted")).size());
    const auto counts = static_cast<int>(m_client->framesOfType(QStringLiteral("prekey-count")).size());
    m_session->publish();
    // A device whose database published before only asks how many of its
    // one-time prekeys the relay has left, and tops them up when few are.
    const bool answered = test::waitUntil([&] {
        return static_cast<int>(m_client->framesOfType(QStringLiteral("prekeys-accepted")).size()) > accepted ||
               static_cast<int>(m_client->framesOfType(QStringLiteral("prekey-count")).size()) > counts;
    });
    if (!answered) return false;
    const auto reported = m_client->framesOfType(QStringLiteral("prekey-count"));
    // No new count means that the wait ended on an acceptance, so the publication is done.
    if (static_cast<int>(reported.size()) == counts) return true;
    const qint64 remaining = reported.back().value("remaining", qint64{0});
    test::waitFor(m_session->prekeys().onCountReported(remaining));
    // Above the threshold no top-up is due. At or below it, success needs one acceptance more than
    // before: with one seen earlier, the second. A report without a number reads as 0 and so takes
    // this second way.
    return remaining > PrekeyService::kTopUpThreshold || m_client->waitFor(QStringLiteral("prekeys-accepted"), accepted + 1);
}

// Forgetting first makes the API ask the relay again, so devices added or removed since the last
// call show.
QStringList SimulatedDevice::devicesOf(const QString &phone) {
    m_prekeyApi->forgetDevicesOf(phone);
    return test::waitFor(m_prekeyApi->devicesOf(phone));
}

// Seals the content key for the recipients' devices first, then seals every part of the message
// under that key, stores the attachments and sends the frame. The returned id and key are what
// later reactions and edits need.
SimulatedDevice::Sent SimulatedDevice::sendChat(const QString &to, const Chat &chat, QStringList recipients) {
    // Only right for a phone: for a group id the caller has to name the members.
    if (recipients.isEmpty()) recipients.append(digitsOnly(to));
    Sent sent{chat.messageId.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces)),
              CryptoUtils::generateContentKey(), {}};
    // Done before any attachment is stored, so a failure to seal leaves no files behind.
    const auto sealed = test::waitFor(m_session->cipher().sealContentKey(sent.contentKey, recipients));

    OutgoingMessage message;
    message.messageId = sent.messageId;
    message.to = to;
    message.text = CryptoUtils::encrypt(chat.text, sent.contentKey);
    message.isEncrypted = true;
    message.replyToId = chat.replyToId;
    if (chat.poll) message.pollData = ContentCrypto::sealPoll(*chat.poll, sent.contentKey);
    if (chat.event)
        message.sealedEventData = CryptoUtils::encrypt(QString::fromStdString(chat.event->toJson().dump()), sent.contentKey);
    if (chat.location)
        message.sealedLocationData =
            CryptoUtils::encrypt(QString::fromStdString(chat.location->toJson().dump()), sent.contentKey);
    // Each attachment under a name of this message, so that two messages
    // never share a stored file.
    const auto store = [&](const Attachment &attachment) {
        // Photo "cat.jpg" of message "m1" is stored as "m1_cat.jpg", so attachments within one
        // message need different names. `storeMedia` must be set by now, as calling an empty
        // function throws.
        return storeMedia(sent.messageId + QLatin1Char('_') + attachment.name,
                          CryptoUtils::encryptBytes(attachment.bytes, sent.contentKey));
    };
    QStringList photos;
    for (const auto &photo : chat.photos) photos.append(store(photo));
    QStringList videos;
    for (const auto &video : chat.videos) videos.append(store(video));
    message.imageUrl = withAttachments(chat.imageUrl, photos);
    message.videoUrl = withAttachments(chat.videoUrl, videos);
    message.audioUrl = chat.audioUrl;
    message.gifUrl = chat.gifUrl;
    message.fileUrl = chat.fileUrl;
    if (chat.file) {
        // Replaces a given file address, unlike photos and videos, which are added to the given
        // ones.
        message.fileUrl = store(*chat.file);
        message.fileName = chat.file->name;
        // The size of the plain bytes, not of the sealed ones that were stored.
        message.fileSize = chat.file->bytes.size();
    }
    for (const auto &[address, envelope] : sealed.entries) {
        message.contentKeys.insert(address, envelope);
        sent.sealedFor.append(address);
    }
    m_outgoing->sendMessage(message);
    return sent;
}

// Uses only the id and content key of `message`, so the result of `Received::asSent` serves as
// well as that of `sendChat`.
bool SimulatedDevice::sendReaction(const QString &roomId, const Sent &message, const QString &emoji) {
    return m_outgoing->sendReaction(CryptoUtils::encrypt(emoji, message.contentKey), message.messageId, roomId);
}

bool SimulatedDevice::sendEdit(const QString &roomId, const Sent &message, const QString &newText) {
    return m_outgoing->sendEditRequest(message.messageId, CryptoUtils::encrypt(newText, message.contentKey), roomId);
}

// Deleting, like pinning, carries no content, so the id is enough and no key is needed.
bool SimulatedDevice::sendDelete(const QString &roomId, const QString &messageId) {
    return m_outgoing->sendDeleteRequest(messageId, roomId);
}

bool SimulatedDevice::sendPin(const QString &roomId, const QString &messageId, bool pinned) {
    return m_outgoing->sendPinRequest(pinned, messageId, roomId);
}

void SimulatedDevice::sendTyping(const QString &to, bool typing) {
    m_outgoing->sendTypingStatus(typing, to);
}

void SimulatedDevice::reportPresence(bool online) {
    m_outgoing->updatePrivacyStatus(online);
}

// Gives none when the frame is of another kind or no key opens for this device. Failures of the
// cipher or of decryption can come out as exceptions, which the caller has to catch.
std::optional<SimulatedDevice::Received> SimulatedDevice::openMessage(const RelayJson &frame) {
    if (frame.value("type", std::string()) != "message" || !frame.contains("contentKeys") ||
        !frame["contentKeys"].is_object())
        return std::nullopt;
    Received received;
    received.messageId = QString::fromStdString(frame.value("messageId", std::string()));
    received.from = QString::fromStdString(frame.value("from", std::string()));
    received.to = QString::fromStdString(frame.value("to", std::string()));
    received.replyToId = optionalText(frame, "replyToId");
    received.imageUrl = optionalText(frame, "imageUrl");
    received.videoUrl = optionalText(frame, "videoUrl");
    received.audioUrl = optionalText(frame, "audioUrl");
    received.gifUrl = optionalText(frame, "gifUrl");
    received.fileUrl = optionalText(frame, "fileUrl");
    received.fileName = optionalText(frame, "fileName");
    QMap<QString, QString> sealed;
    for (const auto &[address, envelope] : frame["contentKeys"].items())
        if (envelope.is_string())
            sealed.insert(QString::fromStdString(address), QString::fromStdString(envelope.get<std::string>()));
    auto opened = test::waitFor(m_session->cipher().openContentKey(sealed, received.messageId, received.from, {}));
    if (!opened.contentKey) return std::nullopt;
    // Keeps the advanced session state before the body is decrypted, so a damaged body does not
    // set the session back for the next message.
    test::waitFor(m_session->store().commit(opened.sessions));
    received.contentKey = *opened.contentKey;
    // A message of media alone carries no text.
    const QString text = optionalText(frame, "text").value_or(QString());
    if (!text.isEmpty()) received.text = CryptoUtils::decrypt(text, received.contentKey);
    if (frame.contains("pollData") && frame["pollData"].is_object())
        received.poll = ContentCrypto::openPoll(PollData::fromJson(frame["pollData"]), received.contentKey);
    // The event may come as a sealed string or as a plain object. Sealed text that is no JSON
    // object leaves the event unset instead of throwing, because the parser runs with exceptions
    // off.
    if (frame.contains("eventData") && frame["eventData"].is_string()) {
        const QString opened = CryptoUtils::decrypt(QString::fromStdString(frame["eventData"].get<std::string>()),
                                                    received.contentKey);
        const auto event = nlohmann::ordered_json::parse(opened.toStdString(), nullptr, false);
        if (event.is_object()) received.event = EventData::fromJson(event);
    } else if (frame.contains("eventData") && frame["eventData"].is_object()) {
        received.event = EventData::fromJson(frame["eventData"]);
    }
    return received;
}

// Needs no session with the sending device: the key comes from the account's private key alone,
// which its devices share.
std::optional<RelayJson> SimulatedDevice::openSyncPayload(const RelayJson &frame) const {
    const auto sealed = optionalText(frame, "enc");
    if (!sealed) return std::nullopt;
    try {
        const QString text = CryptoUtils::decrypt(*sealed, CryptoUtils::deriveSyncSessionKey(m_identity.privateKey));
        auto payload = RelayJson::parse(text.toStdString(), nullptr, false);
        if (payload.is_discarded()) return std::nullopt;
        return payload;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Empty bytes stand for several outcomes: no `fetchMedia` set, nothing stored at the address, or a
// key that does not fit.
QByteArray SimulatedDevice::openMedia(const QString &address, const QByteArray &contentKey) const {
    const QByteArray sealed = fetchMedia ? fetchMedia(address) : QByteArray();
    if (sealed.isEmpty()) return {};
    try {
        return CryptoUtils::decryptBytes(sealed, contentKey);
    } catch (const CryptoException &) {
        return {};
    }
}

void SimulatedDevice::completeDeviceLink(const QString &qrPayload, const LinkPayload &payload,
                                         std::optional<QByteArray> sealingKey) {
    // Unlike the sync payload, the QR payload must be well-formed: broken JSON or a missing field
    // throws before anything is sent.
    const auto qr = RelayJson::parse(qrPayload.toStdString());
    const auto sessionId = qr.at("sessionId").get<std::string>();
    const auto desktopKey = QString::fromStdString(qr.at("ephemeralPublicKey").get<std::string>());

    const auto ephemeral = CryptoUtils::generateKeyPair();
    // The argument of `value_or` is evaluated even when `sealingKey` is set, so the desktop's key
    // in the QR payload has to be usable in both cases.
    const auto key = sealingKey.value_or(CryptoUtils::deriveSharedKey(ephemeral.privateKey, desktopKey));

    RelayJson inner = RelayJson::object();
    inner["phone"] = str(m_phone);
    inner["name"] = str(payload.name);
    inner["profilePhotoUrl"] = payload.profilePhotoUrl ? RelayJson(str(*payload.profilePhotoUrl)) : RelayJson();
    inner["identityPublicKey"] = str(m_identity.publicKey);
    inner["identityPrivateKey"] = str(m_identity.privateKey);
    const QString plaintext = payload.plaintext.value_or(QString::fromStdString(inner.dump()));

    // The relay takes the phone's completion with the session it belongs to
    // and hands it to the waiting desktop without it.
    RelayJson frame = RelayJson::object();
    frame["type"] = "link_device_complete";
    frame["sessionId"] = sessionId;
    frame["encryptedPayload"] = str(CryptoUtils::encrypt(plaintext, key));
    // The desktop needs this public half, with its own private key, to derive the same shared key.
    frame["senderEphemeralPublicKey"] = str(ephemeral.publicKey);
    m_client->send(frame);
}

} // namespace velorin::test
