/*
 * Makes a fresh session id and key pair, opens a WebSocket, announces the session on it, and
 * returns the id and public key as JSON for the QR code. Frames then lead either to the expiry
 * callback or, once a payload decrypts under the derived key, to the linked callback. An attempt
 * can be stopped while its connection is still opening, so the coroutine and the handlers both
 * test its stopped flag.
 */
#include "core/crypto/device_link_service.h"

#include "core/crypto/crypto_utils.h"
#include "core/utils/ui_timer.h"
#include "core/utils/websocket_channel.h"
#include "l10n/app_strings.h"
#include "models/json_reader.h"

#include <QUuid>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

// Call only after hasText has accepted the key: the iterator is dereferenced unchecked.
QString textOf(const Json &object, const char *key) {
    auto it = object.find(key);
    return QString::fromStdString(it->get<std::string>());
}

bool hasText(const Json &object, const char *key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string();
}

} // namespace

struct DeviceLinkService::Attempt {
    QString sessionId;
    EcKeyPair ephemeral;
    ExpiredCallback onExpired;
    LinkedCallback onLinked;
    std::shared_ptr<WebSocketChannel> channel;
    std::unique_ptr<UiTimer> expiry;
    bool stopped = false;

    ~Attempt() { stop(); }

    void stop() {
        // Set first, so a handler entered during the resets below returns at once.
        stopped = true;
        // Either may be the object whose signal is running right now; each
        // lets go of itself safely.
        expiry.reset();
        channel.reset();
    }

    void expire() {
        if (stopped) return;
        auto callback = onExpired;
        if (callback) callback();
    }

    void handleFrame(const QString &text) {
        if (stopped) return;
        // With exceptions off, malformed text parses to a discarded value, which is no object and
        // so is dropped below.
        auto frame = Json::parse(text.toStdString(), nullptr, false);
        if (!frame.is_object()) return;
        const auto type = frame.find("type");
        // Reading a string out of another JSON kind throws, and this part lies outside the try, so
        // the kind is tested first.
        const bool typed = type != frame.end() && type->is_string();
        if (typed && type->get<std::string>() == "link_device_expired") return expire();
        if (!typed || type->get<std::string>() != "link_device_complete") return;
        if (!hasText(frame, "encryptedPayload") || !hasText(frame, "senderEphemeralPublicKey")) return;
        try {
            const auto key = CryptoUtils::deriveSharedKey(ephemeral.privateKey, textOf(frame, "senderEphemeralPublicKey"));
            const auto plaintext = CryptoUtils::decrypt(textOf(frame, "encryptedPayload"), key);
            const auto payload = Json::parse(plaintext.toStdString());
            if (!payload.is_object()) return;
            if (expiry) expiry->stop();
            const JsonReader fields(payload, "link payload");
            // EcKeyPair takes the public key first, then the private one; both are texts, so a
            // swap would still compile.
            DeviceLinkResult result{fields.requiredText("phone"), fields.requiredText("name"), fields.text("profilePhotoUrl"),
                                    EcKeyPair{fields.requiredText("identityPublicKey"), fields.requiredText("identityPrivateKey")}};
            auto callback = onLinked;
            if (callback) callback(result);
        } catch (...) {
            // A payload that does not open or is incomplete is not ours to
            // report: the phone may still send a good one.
        }
    }
};

DeviceLinkService::DeviceLinkService(ServerEndpoint endpoint) : DeviceLinkService(std::move(endpoint), Timing{}) {}

DeviceLinkService::DeviceLinkService(ServerEndpoint endpoint, Timing timing)
    : m_endpoint(std::move(endpoint)), m_timing(timing) {}

DeviceLinkService::~DeviceLinkService() {
    dispose();
}

void DeviceLinkService::dispose() {
    if (auto attempt = std::exchange(m_attempt, nullptr)) attempt->stop();
}

QCoro::Task<QString> DeviceLinkService::startDesktopPairing(ExpiredCallback onExpired, LinkedCallback onLinked) {
    dispose();
    auto attempt = std::make_shared<Attempt>();
    attempt->sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    attempt->ephemeral = CryptoUtils::generateKeyPair();
    attempt->onExpired = std::move(onExpired);
    attempt->onLinked = std::move(onLinked);
    attempt->channel = WebSocketChannel::create();
    m_attempt = attempt;
    // Members are read only before the wait, because the service may be gone when the coroutine
    // resumes.
    const auto timing = m_timing;

    // A reference of its own, since a dispose during the wait resets the attempt's.
    auto channel = attempt->channel;
    const QUrl url = m_endpoint.webSocketUrl();
    auto opening = channel->open(url, timing.openLimit);
    try {
        co_await std::move(opening);
    } catch (...) {
        attempt->stop();
        throw;
    }
    // A dispose or a newer pairing during the wait has stopped this attempt; going on would
    // announce a session nobody follows.
    if (attempt->stopped)
        throw ConnectionException(appStrings().tr2(QStringLiteral("The link attempt was stopped."),
                                                   QStringLiteral("Pokus o propojení byl ukončen.")));

    // A strong reference in these handlers would let the attempt keep itself alive through its own
    // channel and timer.
    std::weak_ptr<Attempt> weak = attempt;
    QObject::connect(channel.get(), &WebSocketChannel::textReceived, channel.get(), [weak](const QString &text) {
        if (auto current = weak.lock()) current->handleFrame(text);
    });
    // The announcement carries the session id but no key; the public key travels in the QR
    // payload.
    Json init = Json::object();
    init["type"] = "link_device_init";
    init["sessionId"] = attempt->sessionId.toStdString();
    channel->send(QString::fromStdString(init.dump()));

    attempt->expiry = timing.timers([weak] {
        if (auto current = weak.lock()) current->expire();
    });
    attempt->expiry->start(timing.expiry, false);

    Json payload = Json::object();
    payload["sessionId"] = attempt->sessionId.toStdString();
    payload["ephemeralPublicKey"] = attempt->ephemeral.publicKey.toStdString();
    co_return QString::fromStdString(payload.dump());
}

} // namespace velorin
