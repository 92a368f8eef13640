/*
 * Manages a single voice or video call at a time, held in `m_activeSession`. Calls begin either
 * from the user, through `startOutgoingCall`, or from an offer frame, through `onCallSignal`; both
 * create a session, initialise it, start a timeout and push a screen. Other frames are handed to
 * the signal handler together with the active session. Because the coroutines and timers can
 * resume after the call has changed, they compare their own session or peer with the active one
 * before acting. A call ends through `closeActiveSession`, which tells the peer, or through
 * `endActiveSessionSilently`, which does not.
 */
#include "infra/call/call_manager.h"

#include "composition/providers/navigator_key.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "infra/call/call_ring_helper.h"
#include "infra/call/call_signal_handler.h"
#include "infra/websocket/contact_repository.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "models/contact.h"
#include "models/json_reader.h"

#include <QWidget>

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin call]";

// Brings a sender's number to bare digits, so that "+12 (34) 5" becomes "12345". Text without
// digits gives an empty string, which `handleIncomingOfferLive` turns away.
QString digitsOf(const QString &text) {
    QString digits;
    for (const QChar c : text)
        if (c.isDigit()) digits.append(c);
    return digits;
}

bool isGroupId(const QString &id) {
    return id.startsWith(QLatin1String("group_"));
}

} // namespace

CallManager::Services CallManager::servicesOf(WebSocketManager &socket, CallSession::Services session) {
    Services services;
    // The lambda may outlive the socket manager. The QPointer then reads as null and the lambda
    // answers no API, a case `sendCallEnd` checks for.
    QPointer<WebSocketManager> manager(&socket);
    session.outgoing = [manager]() -> std::shared_ptr<WebSocketOutgoingApi> {
        return manager ? manager->outgoing() : nullptr;
    };
    services.session = std::move(session);
    services.events = socket.events();
    return services;
}

CallManager::CallManager(Services services, std::shared_ptr<NavigatorKey> navigator,
                         std::shared_ptr<ContactRepository> contacts, std::unique_ptr<CallRingHelper> ringHelper)
    : CallManager(std::move(services), std::move(navigator), std::move(contacts), std::move(ringHelper), Timing()) {}

CallManager::CallManager(Services services, std::shared_ptr<NavigatorKey> navigator,
                         std::shared_ptr<ContactRepository> contacts, std::unique_ptr<CallRingHelper> ringHelper,
                         Timing timing)
    : m_services(std::move(services)), m_navigator(std::move(navigator)), m_contacts(std::move(contacts)),
      m_ringHelper(std::move(ringHelper)), m_timing(timing) {}

CallManager::~CallManager() {
    dispose();
}

QCoro::Task<void> CallManager::start() {
    // The stored connection doubles as the "already started" mark, so a repeated call does not
    // connect the signals twice and handle each frame double.
    if (m_callSignalSubscription || !m_services.events) co_return;
    auto *events = m_services.events.data();
    m_callSignalSubscription =
        connect(events, &WebSocketEventStreams::callSignals, this, [this](const DecodedFrame &frame) {
            // A slot cannot await, so the handling runs detached; `onCallSignal` catches and logs
            // its own exceptions.
            auto handling = onCallSignal(frame.json());
            detach(std::move(handling), kTag);
        });
    m_userStatusSubscription = connect(events, &WebSocketEventStreams::userStatusUpdates, this,
                                       [this](const UserStatusUpdate &update) { onUserStatusUpdate(update); });
    co_return;
}

QCoro::Task<void> CallManager::startAudioCall(QString displayName, QString peerPhone, std::optional<QString> photoUrl) {
    co_await startOutgoingCall(false, std::move(displayName), std::move(peerPhone), std::move(photoUrl));
}

QCoro::Task<void> CallManager::startVideoCall(QString displayName, QString peerPhone, std::optional<QString> photoUrl) {
    co_await startOutgoingCall(true, std::move(displayName), std::move(peerPhone), std::move(photoUrl));
}

QCoro::Task<void> CallManager::startOutgoingCall(bool video, QString displayName, QString peerPhone,
                                                 std::optional<QString> photoUrl) {
    if (m_activeSession) co_return;
    // A group id never answers: its members would ring for nothing.
    if (isGroupId(peerPhone) || peerPhone.isEmpty()) {
        logTagged(kTag) << "a call to a group is not possible";
        co_return;
    }
    auto session = std::make_shared<CallSession>(m_services.session, video, std::move(displayName), peerPhone,
                                                 std::move(photoUrl), CallRole::caller);
    // The line is taken before the first await, so a second call or an incoming offer during
    // `init` finds it busy.
    m_activeSession = session;
    try {
        co_await session->init();
    } catch (...) {
        // The peer connection or the offer could not be made: the screen
        // shows the failure and ends the call as for a device that did not open.
        logTagged(kTag) << "the call could not start:" << describeFailure(std::current_exception());
        if (m_activeSession == session) session->setConnectionError();
    }
    // The call may have been closed while `init` was suspended; going on would start a timeout and
    // show a screen for a call that is over. A session that failed to start but is still active
    // does go on, since its screen has to show the error.
    if (m_activeSession != session || session->tornDown()) co_return;
    startRingingTimeout(peerPhone);
    pushCallScreen(session);
}

QCoro::Task<void> CallManager::handleIncomingOfferLive(nlohmann::ordered_json frame, QString fromDigits) {
    // An offer that arrives during a call is dropped without a reply. This also covers an offer
    // repeated by the caller, as `reSendOffer` does, where sending an end would break off the call
    // already ringing.
    if (m_activeSession) co_return;
    const JsonReader reader(frame);
    const QString sdp = reader.textOrEmpty("sdp");
    if (fromDigits.isEmpty() || sdp.isEmpty()) co_return;
    const bool video = reader.flagOrFalse("video");
    auto contact = co_await m_contacts->getContact(fromDigits);
    // A blocked caller gets no answer of any kind, and nothing rings or appears here.
    if (contact && contact->isBlocked) co_return;
    if (m_activeSession) {
        // Another offer took the line during the lookup.
        sendCallEnd(fromDigits);
        co_return;
    }
    if (m_services.showWindow) m_services.showWindow();
    // The name falls back to the caller's digits when the contact is unknown or has an empty name.
    const QString displayName = contact && !contact->name.isEmpty() ? contact->name : fromDigits;
    const std::optional<QString> photoUrl = contact ? contact->photoUrl : std::nullopt;
    auto offer = platform::SessionDescription{QStringLiteral("offer"), sdp};
    auto session = std::make_shared<CallSession>(m_services.session, video, displayName, fromDigits, photoUrl,
                                                 CallRole::callee, std::move(offer));
    m_activeSession = session;
    co_await session->init();
    if (m_activeSession != session || session->tornDown()) co_return;
    m_ringHelper->startRingAlert();
    // The listener is needed because the session reports its connection only through `changed`; it
    // silences the ring once the call is connected.
    m_ringingListener = connect(session.get(), &CallSession::changed, this, [this] { onSessionChangedDuringRinging(); });
    startCalleeTimeout(session);
    pushCallScreen(session);
}

QCoro::Task<void> CallManager::onCallSignal(nlohmann::ordered_json frame) {
    try {
        const JsonReader reader(frame);
        const QString type = reader.textOrEmpty("type");
        const QString fromDigits = digitsOf(reader.textOrEmpty("from"));
        if (type == QLatin1String("call-offer")) {
            co_await handleIncomingOfferLive(std::move(frame), fromDigits);
            co_return;
        }
        // The local copy keeps the session alive across the await, even if `onEnded` closes the
        // call meanwhile. It is null when no call is active.
        auto session = m_activeSession;
        std::function<void()> onEnded = [this] { closeActiveSession(true); };
        const bool accepted = co_await CallSignalHandler::handleSignal(std::move(frame), fromDigits, session, onEnded);
        // Only the peer's own answer ends the caller's wait.
        if (accepted && type == QLatin1String("call-answer") && m_ringingTimer) m_ringingTimer->stop();
    } catch (...) {
        logTagged(kTag) << "call frame not taken:" << describeFailure(std::current_exception());
    }
}

// The peer's device may have been offline when the offer went out, so the offer is sent again when
// that peer comes online. This applies only to the caller's side, before the connection stands and
// for the very number being called.
void CallManager::onUserStatusUpdate(const UserStatusUpdate &update) {
    if (!update.isOnline) return;
    const auto session = m_activeSession;
    if (!session || session->role() != CallRole::caller || session->connected() ||
        session->peerPhone() != update.phone)
        return;
    detach(session->reSendOffer(), kTag);
}

void CallManager::startRingingTimeout(const QString &peerPhone) {
    if (m_ringingTimer) m_ringingTimer->stop();
    // The handler looks up the session when it fires and compares the phone, so a timeout set for
    // one peer does not end a call to another.
    m_ringingTimer = m_services.timers([this, peerPhone] {
        const auto session = m_activeSession;
        if (!session || session->connected()) return;
        if (session->peerPhone() != peerPhone) return;
        sendCallEnd(peerPhone);
        closeActiveSession(true);
    });
    m_ringingTimer->start(m_timing.ringingTimeout, false);
}

void CallManager::startCalleeTimeout(const std::shared_ptr<CallSession> &session) {
    // A weak pointer keeps the timer from prolonging the session's life. Comparing it with the
    // active session makes a late timeout do nothing once another call has taken its place.
    std::weak_ptr<CallSession> weak = session;
    m_calleeTimer = m_services.timers([this, weak] {
        const auto ringing = weak.lock();
        if (!ringing || ringing != m_activeSession || ringing->connected()) return;
        logTagged(kTag) << "incoming call not answered in time";
        closeActiveSession(true);
    });
    m_calleeTimer->start(m_timing.calleeTimeout, false);
}

void CallManager::onSessionChangedDuringRinging() {
    if (!m_activeSession || !m_activeSession->connected()) return;
    stopRinging();
}

// Also runs for outgoing calls, through `closeActiveSession`. There the listener is an empty
// connection, which disconnects without effect, and the callee timer may not exist, hence the
// check.
void CallManager::stopRinging() {
    m_ringHelper->stopRingAlert();
    QObject::disconnect(m_ringingListener);
    m_ringingListener = {};
    if (m_calleeTimer) m_calleeTimer->stop();
}

// Answers false when there is no navigator yet, no screen builder, or the builder gives no widget;
// `pushCallScreen` then tries again later.
bool CallManager::tryPushScreen(const std::shared_ptr<CallSession> &session) {
    if (!m_navigator || !m_navigator->hasNavigator() || !m_services.buildScreen) return false;
    std::weak_ptr<CallSession> weak = session;
    auto onEnd = [this, weak] {
        // A screen left over from an earlier call no longer matches the active session and so
        // cannot end the current one. The false leaves the route in place, as the end comes from
        // the screen itself.
        if (weak.lock() == m_activeSession) closeActiveSession(false);
    };
    QWidget *screen = m_services.buildScreen(session, onEnd);
    if (!screen) return false;
    m_callRoute = screen;
    m_navigator->push(screen);
    return true;
}

void CallManager::pushCallScreen(std::shared_ptr<CallSession> session) {
    if (tryPushScreen(session) || m_waitingForNavigator) return;
    m_waitingForNavigator = true;
    std::weak_ptr<CallSession> weak = session;
    // The counter is shared because the handler has to keep it between ticks.
    auto pollsLeft = std::make_shared<int>(m_timing.navigatorPolls);
    m_navigatorTimer = m_services.timers([this, weak, pollsLeft] {
        const auto waiting = weak.lock();
        const bool stillActive = waiting && waiting == m_activeSession;
        // The order of the conditions matters: the push is tried only for a call still active, and
        // the counter drops only when the push fails. With 3 polls, two failures leave 2 and then
        // 1 and wait on; the third leaves 0 and falls through to end the call.
        if (stillActive && !tryPushScreen(waiting) && --*pollsLeft > 0) return;
        m_navigatorTimer->stop();
        m_waitingForNavigator = false;
        // A set route means that the push has succeeded, so only a call left without a screen is
        // ended below.
        if (!stillActive || m_callRoute) return;
        // A call nobody can see would ring or wait unseen: it ends.
        logTagged(kTag) << "no screen to show the call on; ending it";
        closeActiveSession(true);
    });
    m_navigatorTimer->start(m_timing.navigatorPoll, true);
}

void CallManager::closeActiveSession(bool popRoute) {
    if (!m_activeSession) return;
    // The member is cleared first, so anything below that leads back here finds no active call and
    // returns. The local pointer keeps the session alive for the remaining steps.
    const auto session = std::exchange(m_activeSession, nullptr);
    if (m_ringingTimer) m_ringingTimer->stop();
    stopRinging();
    sendCallEnd(session->peerPhone());
    finishSession(session);
    if (popRoute) {
        QPointer<QWidget> route = std::exchange(m_callRoute, nullptr);
        if (route && m_navigator) m_navigator->remove(route);
    }
}

// Used by `dispose`: the peer is sent no end message, and the screen is forgotten rather than
// removed from the navigator. The ring is stopped even when no session is left.
void CallManager::endActiveSessionSilently() {
    const auto session = std::exchange(m_activeSession, nullptr);
    m_callRoute = nullptr;
    m_ringHelper->stopRingAlert();
    if (!session) return;
    stopRinging();
    finishSession(session);
}

void CallManager::dispose() {
    // Disconnecting comes first, so no frame or status update can start or change a call during
    // the shutdown. Clearing the handles lets `dispose` run again from the destructor and lets
    // `start` subscribe anew.
    QObject::disconnect(m_callSignalSubscription);
    QObject::disconnect(m_userStatusSubscription);
    m_callSignalSubscription = {};
    m_userStatusSubscription = {};
    if (m_ringingTimer) m_ringingTimer->stop();
    if (m_navigatorTimer) m_navigatorTimer->stop();
    endActiveSessionSilently();
}

void CallManager::sendCallEnd(const QString &peerPhone) const {
    if (!m_services.session.outgoing) return;
    if (auto api = m_services.session.outgoing()) api->sendCallEnd(peerPhone);
}

void CallManager::finishSession(std::shared_ptr<CallSession> session) {
    // The session goes once its teardown has ended.
    auto tearingDown = session->teardown();
    detachHolding(std::move(session), std::move(tearingDown), kTag);
}

} // namespace velorin
