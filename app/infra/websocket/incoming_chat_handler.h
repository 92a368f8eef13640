#pragma once

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

namespace velorin {

class MessageStatus;

// Where the frame dispatch hands the chat frames: live messages, history
// batches, acknowledgements, reports, edits, group leaves, contact deletions,
// the forced logout and profile updates. Frames stay alive until the returned
// task ends. Failures reach the dispatch, which drops the frame.
class IncomingChatHandler {
public:
    virtual ~IncomingChatHandler() = default;

    virtual QCoro::Task<void> handleIncomingMessage(const nlohmann::ordered_json &frame) = 0;
    // `messages`: the frame's "messages" list, or null when it has none.
    virtual QCoro::Task<void> handleBatch(const nlohmann::ordered_json *messages) = 0;
    virtual QCoro::Task<void> handleAck(const nlohmann::ordered_json &frame) = 0;
    virtual QCoro::Task<void> handleStatusReport(const nlohmann::ordered_json &frame, MessageStatus status) = 0;
    virtual QCoro::Task<void> handleMessageEdit(const nlohmann::ordered_json &frame) = 0;
    virtual QCoro::Task<void> handleUserLeftGroup(const nlohmann::ordered_json &frame) = 0;
    virtual QCoro::Task<void> handleContactDeleted(const nlohmann::ordered_json &frame) = 0;
    virtual QCoro::Task<void> handleIdentityChangedLogout() = 0;
    virtual QCoro::Task<void> handleContactUpdate(const nlohmann::ordered_json &frame) = 0;
};

} // namespace velorin
