#pragma once

namespace velorin {

// What the message repository asks of the retry worker after a send that
// did not reach the socket: try again now rather than at the next tick.
class PendingMessageScheduler {
public:
    virtual ~PendingMessageScheduler() = default;

    // Starts the retry without waiting for it.
    virtual void scheduleRetry() = 0;
};

} // namespace velorin
