#pragma once

#include <velorin/platform/push_messaging.h>

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace velorin {

class IncomingCallScreen;
struct IncomingCall;

// Shows a call that a push message announces ("call-offer") on the
// platform's incoming-call screen.
class PushCallPresenter {
public:
    using IdSource = std::function<QString()>;

    static constexpr int kRingingMs = 30000;

    PushCallPresenter() = delete;

    // The call the data map announces, under the call id `callId`. The remote
    // phone is "senderPhone", else "from", else "sender" (else empty); the
    // type "call_type", else "callType", else "audio", and only "video" is a
    // video call; the caller "callerName", else "remote_name", else the phone.
    static IncomingCall callOf(const platform::PushData &data, const QString &callId);

    // Completes when the screen was asked for; its failure reaches the caller,
    // and without a screen it fails with `MissingPluginException`.
    static QCoro::Task<void> show(std::shared_ptr<IncomingCallScreen> screen, platform::PushData data,
                                  IdSource newCallId);
};

} // namespace velorin
