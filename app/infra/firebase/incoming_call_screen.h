#pragma once

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

namespace velorin {

// What the platform's incoming-call screen is asked to show.
struct IncomingCall {
    static constexpr int kAudio = 0;
    static constexpr int kVideo = 1;

    QString id;
    QString callerName;
    QString appName;
    // The remote phone.
    QString handle;
    int type = kAudio;
    int ringingMs = 0;
    bool accepted = false;
    // "remotePhone", "callType" and "callId", for the call screen to hand back.
    QMap<QString, QString> extra;

    friend bool operator==(const IncomingCall &, const IncomingCall &) = default;
};

// The platform's screen for a ringing call; the call screen of this program
// implements it. Completes when the screen was asked for; a platform without
// one fails.
class IncomingCallScreen {
public:
    virtual ~IncomingCallScreen() = default;
    virtual QCoro::Task<void> showIncomingCall(IncomingCall call) = 0;
};

} // namespace velorin
