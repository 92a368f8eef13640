#pragma once

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>

namespace velorin {

class CallSession;

// Applies the frames of a running call ("call-answer", "call-ice",
// "call-end") to the active session, once it is sure they come from that
// call's peer. "call-offer" is the call manager's.
class CallSignalHandler {
public:
    // True when the frame was taken: a session exists and `fromDigits` is
    // its peer. A field of the wrong kind raises `FormatException`.
    static QCoro::Task<bool> handleSignal(nlohmann::ordered_json frame, QString fromDigits,
                                          std::shared_ptr<CallSession> session, std::function<void()> onEnded);
};

} // namespace velorin
