#pragma once

#include <QMetaObject>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class CallRingHelper;
class ContactRepository;
class NavigatorKey;
class WebSocketManager;

// The voice and video calls of the process. Calls are not available yet:
// `start` listens to the connection's call signals and notes each as not
// taken; the calls subsystem fills in the rest behind this interface (the
// user statuses, the ringing, the call screens pushed through the navigator).
class CallManager {
public:
    CallManager(std::shared_ptr<WebSocketManager> socket, std::shared_ptr<NavigatorKey> navigator,
                std::shared_ptr<ContactRepository> contacts, std::unique_ptr<CallRingHelper> ringHelper,
                bool waitingForNavigator = false);
    ~CallManager();
    CallManager(const CallManager &) = delete;
    CallManager &operator=(const CallManager &) = delete;

    // Completes once subscribed; never fails.
    QCoro::Task<void> start();
    // Ends the subscription; there is never an active call to end.
    void dispose();

    bool isListening() const { return static_cast<bool>(m_callSignals); }

private:
    std::shared_ptr<WebSocketManager> m_socket;
    std::shared_ptr<NavigatorKey> m_navigator;
    std::shared_ptr<ContactRepository> m_contacts;
    std::unique_ptr<CallRingHelper> m_ringHelper;
    bool m_waitingForNavigator;
    QMetaObject::Connection m_callSignals;
};

} // namespace velorin
