#pragma once

#include "infra/call/call_session.h"
#include "support/relay/relay_directory.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace velorin::test {

class SimulatedDevice;

// A contact's side of calls with the user, run with the app's own call
// session and signal handler on the WebRTC facility it is given (the test
// sources on the loopback interface): an offer rings and is answered after
// `answerAfter`, `call` rings the user, and a "call-end" from the peer ends
// the call. One call at a time; an offer while one runs is left unanswered,
// as a busy desktop does.
class SimulatedCallPeer : public QObject {
    Q_OBJECT
public:
    SimulatedCallPeer(SimulatedDevice &device, quint16 relayPort, std::shared_ptr<platform::WebRtc> webrtc,
                      std::chrono::milliseconds answerAfter);
    ~SimulatedCallPeer() override;

    // Takes a call frame the device received ("call-offer", "call-answer",
    // "call-ice", "call-end"); false for any other frame.
    bool take(const RelayJson &frame);
    // Calls `to`; nothing while a call runs.
    void call(const QString &to, bool video);
    // The call of the moment; null while none runs.
    const std::shared_ptr<CallSession> &session() const { return m_session; }

Q_SIGNALS:
    // "ringing <peer>", "answered <peer>", "calling <peer>", "connected
    // <peer>" and "ended <peer>", one line each, for the driving program.
    void event(const QString &line);

private:
    void begin(std::shared_ptr<CallSession> session);
    void end();

    SimulatedDevice &m_device;
    CallSession::Services m_services;
    std::chrono::milliseconds m_answerAfter;
    std::shared_ptr<CallSession> m_session;
    bool m_toldConnected = false;
};

} // namespace velorin::test
