/*
 * Runs two retry passes over the socket manager. The full pass connects the stored user, flushes
 * pending deliveries and resends pending messages; it follows a report of being online or a direct
 * request. The short pass, driven by the repeating timer, only resends. Both run detached and hold
 * a guarded pointer to the manager rather than to the worker.
 */
#include "infra/workers/sync_worker.h"

#include "core/utils/async.h"
#include "infra/websocket/websocket_manager.h"

#include <velorin/platform/connectivity.h>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin sync worker]";

// The manager is the one thing the steps touch; it is checked after each.
QCoro::Task<void> restore(QPointer<WebSocketManager> manager) {
    if (!manager) co_return;
    const QStringList noContacts;
    auto connecting = manager->connectStoredUserIfAvailable(noContacts);
    co_await std::move(connecting);
    // The manager may have been destroyed during the await; the QPointer is then null and the pass
    // ends.
    if (!manager) co_return;
    manager->flushPendingDeliveries();
    auto retrying = manager->retryPendingNow();
    co_await std::move(retrying);
}

QCoro::Task<void> retryPending(QPointer<WebSocketManager> manager) {
    if (!manager) co_return;
    auto retrying = manager->retryPendingNow();
    co_await std::move(retrying);
}

} // namespace

SyncWorker::SyncWorker(WebSocketManager *manager, std::shared_ptr<platform::Connectivity> connectivity,
                       std::chrono::milliseconds retryInterval, UiTimerSource timers)
    : m_manager(manager), m_connectivity(std::move(connectivity)), m_retryInterval(retryInterval),
      m_retryTimer(timers([this] { detach(retryPending(m_manager), kTag); })) {}

SyncWorker::~SyncWorker() {
    dispose();
}

void SyncWorker::start() {
    // A second start does not subscribe again, and without a connectivity source only the timer
    // drives retries.
    if (m_connectivity && !m_subscription) {
        m_subscription = m_connectivity->subscribe([this](bool online) {
            if (online) scheduleRetry();
        });
    }
    m_retryTimer->start(m_retryInterval, true);
}

void SyncWorker::scheduleRetry() {
    detach(onConnectivityRestored(), kTag);
}

QCoro::Task<void> SyncWorker::onConnectivityRestored() {
    return restore(m_manager);
}

void SyncWorker::dispose() {
    // The callback captures this worker, so the subscription must end before the worker does. The
    // reset lets the destructor repeat the call without unsubscribing twice.
    if (m_subscription && m_connectivity) m_connectivity->unsubscribe(*m_subscription);
    m_subscription.reset();
    m_retryTimer->stop();
}

} // namespace velorin
