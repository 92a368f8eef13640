/*
 * Coroutines with no work to wait for; a reset merely passes through the equally empty permission
 * request.
 */
#include "infra/foreground/foreground_ws_service.h"

namespace velorin {

QCoro::Task<void> ForegroundWsService::init() {
    co_return;
}

QCoro::Task<void> ForegroundWsService::requestPermissions() {
    co_return;
}

QCoro::Task<void> ForegroundWsService::reset() {
    auto requesting = requestPermissions();
    co_await std::move(requesting);
}

} // namespace velorin
