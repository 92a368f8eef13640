#pragma once

#include "core/utils/ui_timer.h"
#include "infra/call/call_session.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class CallRingHelper;
class ContactRepository;
class NavigatorKey;
class WebSocketEventStreams;
class WebSocketManager;
struct UserStatusUpdate;

// The one call the program can have at a time: incoming offers become
// ringing calls, the chat's call buttons start outgoing ones, the call screen
// is shown and removed through the root navigator, an unanswered outgoing
// call ends after 45 s and an unanswered incoming one after 60 s, the offer
// goes again when the called peer comes online, and every way a call ends
// returns to idle at once.
class CallManager : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds ringingTimeout{45000};
        // The caller's "call-end" can be lost: the callee stops ringing
        // after this long anyway.
        std::chrono::milliseconds calleeTimeout{60000};
        std::chrono::milliseconds navigatorPoll{300};
        int navigatorPolls = 30;
    };

    using ScreenBuilder = std::function<QWidget *(std::shared_ptr<CallSession> session, std::function<void()> onEnd)>;

    struct Services {
        // Every session's facilities; `outgoing` also sends the manager's
        // "call-end" frames.
        CallSession::Services session;
        // The call-signal and user-status streams.
        QPointer<WebSocketEventStreams> events;
        // Brings the main window to the front, without waiting.
        std::function<void()> showWindow;
        // Null while the screens do not exist yet.
        ScreenBuilder buildScreen;
        UiTimerSource timers = qtTimerSource();
    };

    // The services of the one connection manager.
    static Services servicesOf(WebSocketManager &socket, CallSession::Services session);

    CallManager(Services services, std::shared_ptr<NavigatorKey> navigator, std::shared_ptr<ContactRepository> contacts,
                std::unique_ptr<CallRingHelper> ringHelper);
    CallManager(Services services, std::shared_ptr<NavigatorKey> navigator, std::shared_ptr<ContactRepository> contacts,
                std::unique_ptr<CallRingHelper> ringHelper, Timing timing);
    ~CallManager() override;
    CallManager(const CallManager &) = delete;
    CallManager &operator=(const CallManager &) = delete;

    // Subscribes to the call signals and user statuses; once.
    QCoro::Task<void> start();
    // Nothing happens while a call exists, or for a group id.
    QCoro::Task<void> startAudioCall(QString displayName, QString peerPhone, std::optional<QString> photoUrl);
    QCoro::Task<void> startVideoCall(QString displayName, QString peerPhone, std::optional<QString> photoUrl);
    // Ends everything without telling the peer; the screen is left alone.
    void dispose();

    const std::shared_ptr<CallSession> &activeSession() const { return m_activeSession; }
    // The call screen this manager pushed and that is still shown, or null.
    QWidget *callScreen() const { return m_callRoute; }
    bool isListening() const { return static_cast<bool>(m_callSignalSubscription); }
    const CallRingHelper &ringHelper() const { return *m_ringHelper; }

private:
    QCoro::Task<void> startOutgoingCall(bool video, QString displayName, QString peerPhone,
                                        std::optional<QString> photoUrl);
    QCoro::Task<void> handleIncomingOfferLive(nlohmann::ordered_json frame, QString fromDigits);
    QCoro::Task<void> onCallSignal(nlohmann::ordered_json frame);
    void onUserStatusUpdate(const UserStatusUpdate &update);
    void startRingingTimeout(const QString &peerPhone);
    void startCalleeTimeout(const std::shared_ptr<CallSession> &session);
    void onSessionChangedDuringRinging();
    void pushCallScreen(std::shared_ptr<CallSession> session);
    // False while no navigator or no screen can be had.
    bool tryPushScreen(const std::shared_ptr<CallSession> &session);
    void closeActiveSession(bool popRoute = true);
    void endActiveSessionSilently();
    void stopRinging();
    void sendCallEnd(const QString &peerPhone) const;
    static void finishSession(std::shared_ptr<CallSession> session);

    Services m_services;
    std::shared_ptr<NavigatorKey> m_navigator;
    std::shared_ptr<ContactRepository> m_contacts;
    std::unique_ptr<CallRingHelper> m_ringHelper;
    Timing m_timing;
    QMetaObject::Connection m_callSignalSubscription;
    QMetaObject::Connection m_userStatusSubscription;
    QMetaObject::Connection m_ringingListener;
    std::shared_ptr<CallSession> m_activeSession;
    std::unique_ptr<UiTimer> m_ringingTimer;
    std::unique_ptr<UiTimer> m_calleeTimer;
    std::unique_ptr<UiTimer> m_navigatorTimer;
    bool m_waitingForNavigator = false;
    QPointer<QWidget> m_callRoute;
};

} // namespace velorin
