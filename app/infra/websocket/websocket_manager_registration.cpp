// The registration part of the connection manager: the "register" frame after
// every open and again when the contacts or the push token change.

#include "core/config/api_auth.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/async_event.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_registration.h"
#include "infra/websocket/websocket_sync_bookkeeping.h"

#include <QPointer>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin WS]";
} // namespace

// Builds and sends the register frame in three waits: the challenge, its signature, the ID token.
// The first and last get limits from the timing, and a missing signature or token leaves its field
// out while the frame still goes. The manager may be destroyed during a wait, so `self` is tested
// before members are touched again.
QCoro::Task<void> WebSocketManager::sendRegister(std::optional<QString> publicKey) {
    QPointer<WebSocketManager> self(this);
    // A local copy keeps the signal alive through the wait even if the manager goes away
    // meanwhile.
    const auto signal = m_challengeSignal;
    if (signal && !signal->isSet()) {
        auto arrived = co_await signal->wait(m_timing.challengeLimit);
        if (!self) co_return;
        if (!arrived) logTagged(kTag) << "No auth challenge arrived -- registering unsigned.";
    }

    // Built after the challenge wait, so contacts or a push token that changed during it are
    // included.
    auto frame = buildRegisterFrame(publicKey);
    if (m_authChallenge) {
        auto signing = WebSocketRegistration::signChallenge(*m_authChallenge, m_services.keyManager);
        auto signature = co_await std::move(signing);
        if (!self) co_return;
        if (signature) frame["authSignature"] = signature->toStdString();
    }
    auto requesting = ApiAuth::fetchIdToken(m_services.authTokenSource, m_timing.idTokenLimit,
                                            QStringLiteral("[Velorin WS] Could not get a Firebase ID token:"));
    auto token = co_await std::move(requesting);
    if (!self) co_return;
    if (token) frame["authToken"] = token->toStdString();
    sendRaw(QString::fromStdString(frame.dump()));
}

nlohmann::ordered_json WebSocketManager::buildRegisterFrame(const std::optional<QString> &publicKey) {
    const auto &preferences = *m_services.preferences;
    // A stored name or photo replaces the member only when it is not empty; otherwise the value
    // held so far is sent.
    if (auto name = preferences.getString(QStringLiteral("name")); name && !name->isEmpty()) m_name = *name;
    if (auto photo = preferences.getString(QStringLiteral("profilePhoto")); photo && !photo->isEmpty())
        m_photoUrl = *photo;

    RegisterFields fields;
    fields.phone = m_phone;
    fields.name = m_name;
    fields.publicKey = publicKey;
    fields.deviceId = sync().deviceId().value_or(QString());
    fields.profilePhotoUrl = m_photoUrl;
    fields.fcmToken = m_pushToken;
    fields.contacts = m_contacts;
    fields.lastSeq = sync().lastSeq();
    fields.lastMessageTimestamp = sync().syncFloor();
    // The setting is stored the other way round: a stored true or no entry gives hideStatus false,
    // a stored false gives true.
    fields.hideStatus = !preferences.getBool(QStringLiteral("status_sharing_enabled")).value_or(true);
    return WebSocketRegistration::buildFrame(fields);
}

void WebSocketManager::resyncContacts(const QStringList &ids) {
    // Runs without a channel too, so the contacts are remembered for the next register frame.
    addContacts(ids);
    if (m_channel) detach(sendRegister(std::nullopt), kTag);
}

QCoro::Task<void> WebSocketManager::updateFcmToken(QString token) {
    // Compared before the overwrite. The token is kept even while closed, since a later register
    // frame reads it from the member.
    const bool changed = m_pushToken != token;
    m_pushToken = token;
    if (changed && isOpen()) {
        logTagged(kTag) << "FCM token changed, re-registering...";
        resyncContacts({});
    }
    co_return;
}

} // namespace velorin
