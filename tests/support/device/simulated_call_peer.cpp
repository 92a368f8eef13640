/*
 * Plays the other phone of a call: it answers an offer by itself after a delay, or places a call,
 * through a CallSession. Frames come in through take, which starts a session for an offer and
 * hands other call frames to CallSignalHandler. At most one session is current, in m_session;
 * begin sets it and end clears it before teardown. Progress goes out through the event signal as a
 * word such as "ringing" or "connected" followed by the peer's number.
 */
#include "support/device/simulated_call_peer.h"

#include "core/config/server_endpoint.h"
#include "core/utils/async.h"
#include "infra/call/call_session.h"
#include "infra/call/call_signal_handler.h"
#include "infra/call/webrtc_ice_config.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "support/device/simulated_device.h"
#include "support/fakes/fixed_locale.h"

#include <QPointer>
#include <QTimer>
#include <nlohmann/json.hpp>

namespace velorin::test {

namespace {

constexpr const char *kTag = "[simulated phone]";

QString digitsOf(const std::string &text) {
    QString digits;
    for (const char c : text)
        if (c >= '0' && c <= '9') digits.append(QLatin1Char(c));
    return digits;
}

// A missing key or a value that is not a string reads as empty instead of throwing.
QString textOf(const RelayJson &frame, const char *key) {
    const auto value = frame.find(key);
    return value != frame.end() && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

} // namespace

SimulatedCallPeer::SimulatedCallPeer(SimulatedDevice &device, quint16 relayPort,
                                     std::shared_ptr<platform::WebRtc> webrtc, std::chrono::milliseconds answerAfter)
    : m_device(device), m_answerAfter(answerAfter) {
    m_services.webrtc = std::move(webrtc);
    // No STUN: the test sources keep every check on the loopback interface.
    auto settings = WebrtcIceConfig::Settings{{}, std::chrono::milliseconds(5000)};
    m_services.iceConfig = std::make_shared<WebrtcIceConfig>(ServerEndpoint::loopback(relayPort), nullptr, settings);
    SimulatedDevice *sender = &device;
    // The device outlives every session of this peer.
    m_services.outgoing = [sender] {
        // Built on an empty owner, so the pointer is usable but owns nothing and frees nothing
        // when it goes.
        return std::shared_ptr<WebSocketOutgoingApi>(std::shared_ptr<void>(), &sender->outgoing());
    };
    m_services.locale = std::make_shared<FixedLocale>(QLocale(QStringLiteral("en_US")));
}

SimulatedCallPeer::~SimulatedCallPeer() {
    // Unlike end(), this sends the other side no call end and raises no event; it only starts the
    // teardown and hands the session over with it.
    if (m_session) {
        auto session = std::exchange(m_session, nullptr);
        auto tearingDown = session->teardown();
        detachHolding(std::move(session), std::move(tearingDown), kTag);
    }
}

bool SimulatedCallPeer::take(const RelayJson &frame) {
    const std::string type = frame.value("type", std::string());
    if (type.rfind("call-", 0) != 0) return false;
    const QString from = digitsOf(frame.value("from", std::string()));
    if (type == "call-offer") {
        const QString sdp = textOf(frame, "sdp");
        // An offer during a call, or one without a number or a description, is dropped but still
        // counts as taken: false is kept for frames that are not call signals.
        if (m_session || from.isEmpty() || sdp.isEmpty()) return true;
        const bool video = frame.value("video", false);
        auto offer = platform::SessionDescription{QStringLiteral("offer"), sdp};
        begin(std::make_shared<CallSession>(m_services, video, from, from, std::nullopt, CallRole::callee,
                                            std::move(offer)));
        Q_EMIT event(QStringLiteral("ringing ") + from);
        detach(m_session->init(), kTag);
        QPointer self(this);
        std::weak_ptr<CallSession> ringing = m_session;
        QTimer::singleShot(m_answerAfter, this, [self, ringing] {
            const auto session = ringing.lock();
            // The call may have ended, and another begun, while the timer ran; only the session
            // that was ringing when it was set is answered.
            if (!self || !session || session != self->m_session) return;
            Q_EMIT self->event(QStringLiteral("answered ") + session->peerPhone());
            detach(session->answer(), kTag);
        });
        return true;
    }
    QPointer self(this);
    std::function<void()> onEnded = [self] {
        if (self) self->end();
    };
    auto handling = CallSignalHandler::handleSignal(frame, from, m_session, std::move(onEnded));
    detach(std::move(handling), kTag);
    return true;
}

void SimulatedCallPeer::call(const QString &to, bool video) {
    if (m_session) return;
    begin(std::make_shared<CallSession>(m_services, video, to, to, std::nullopt, CallRole::caller));
    Q_EMIT event(QStringLiteral("calling ") + to);
    detach(m_session->init(), kTag);
}

void SimulatedCallPeer::begin(std::shared_ptr<CallSession> session) {
    m_session = std::move(session);
    // The session can report changes many times; this flag lets "connected" be told once for each
    // session.
    m_toldConnected = false;
    connect(m_session.get(), &CallSession::changed, this, [this] {
        if (!m_session || m_toldConnected || !m_session->connected()) return;
        m_toldConnected = true;
        Q_EMIT event(QStringLiteral("connected ") + m_session->peerPhone());
    });
}

void SimulatedCallPeer::end() {
    if (!m_session) return;
    // Emptied first, so that a nested end() returns at once. Its signals are cut next, so changes
    // during teardown reach this peer no more.
    auto session = std::exchange(m_session, nullptr);
    disconnect(session.get(), nullptr, this, nullptr);
    m_device.outgoing().sendCallEnd(session->peerPhone());
    Q_EMIT event(QStringLiteral("ended ") + session->peerPhone());
    auto tearingDown = session->teardown();
    detachHolding(std::move(session), std::move(tearingDown), kTag);
}

} // namespace velorin::test
