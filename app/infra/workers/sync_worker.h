#pragma once

#include "core/utils/ui_timer.h"
#include "infra/workers/pending_message_scheduler.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

class WebSocketManager;

namespace platform {
class Connectivity;
}

// Keeps pending work moving when nothing else does: when the network comes
// back it reconnects, sends the kept delivery acknowledgements and resends
// pending messages; every minute it resends pending messages; and it is the
// retry the message repository asks for after a send that failed.
class SyncWorker : public PendingMessageScheduler {
public:
    static constexpr std::chrono::milliseconds kRetryInterval{60000};

    SyncWorker(WebSocketManager *manager, std::shared_ptr<platform::Connectivity> connectivity,
               std::chrono::milliseconds retryInterval = kRetryInterval, UiTimerSource timers = qtTimerSource());
    ~SyncWorker() override;
    SyncWorker(const SyncWorker &) = delete;
    SyncWorker &operator=(const SyncWorker &) = delete;

    // Once, at start-up.
    void start();
    void scheduleRetry() override;
    // Reconnects when down, flushes the delivery acknowledgements, then
    // resends pending messages when the connection is open.
    QCoro::Task<void> onConnectivityRestored();
    void dispose();

private:
    QPointer<WebSocketManager> m_manager;
    std::shared_ptr<platform::Connectivity> m_connectivity;
    std::optional<int> m_subscription;
    std::chrono::milliseconds m_retryInterval;
    std::unique_ptr<UiTimer> m_retryTimer;
};

} // namespace velorin
