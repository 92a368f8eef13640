/*
 * Checks that a call frame comes from the session's peer, then turns it into an end callback, a
 * remote answer or a remote candidate.
 */
#include "infra/call/call_signal_handler.h"

#include "infra/call/call_session.h"
#include "models/json_reader.h"

#include <nlohmann/json.hpp>

namespace velorin {

QCoro::Task<bool> CallSignalHandler::handleSignal(nlohmann::ordered_json frame, QString fromDigits,
                                                  std::shared_ptr<CallSession> session, std::function<void()> onEnded) {
    const JsonReader reader(frame);
    const QString type = reader.textOrEmpty("type");
    if (!session || session->peerPhone() != fromDigits) co_return false;
    if (type == QLatin1String("call-end")) {
        if (onEnded) onEnded();
    } else if (type == QLatin1String("call-answer")) {
        const QString sdp = reader.textOrEmpty("sdp");
        if (!sdp.isEmpty()) co_await session->applyRemoteAnswer(sdp);
    } else if (type == QLatin1String("call-ice")) {
        const auto ice = reader.object("candidate");
        // A call-ice frame without a candidate object still counts as taken, but adds nothing.
        if (!ice) co_return true;
        auto candidate = platform::IceCandidate{ice->textOrEmpty("candidate"), ice->text("sdpMid"), std::nullopt};
        if (const auto index = ice->number("sdpMLineIndex")) candidate.sdpMLineIndex = static_cast<int>(*index);
        co_await session->addRemoteIceCandidate(std::move(candidate));
    }
    // An unhandled type or an empty sdp from the peer also ends here, so true does not mean that
    // the session changed.
    co_return true;
}

} // namespace velorin
