/*
 * Turns the end of an overlay into an awaitable task, which completes immediately for a null or
 * already dismissed one.
 */
#include "ui/components/overlay_closed.h"

#include "core/utils/async_event.h"
#include "ui/components/overlay.h"

#include <memory>

namespace velorin {

QCoro::Task<void> overlayClosed(QPointer<Overlay> overlay) {
    if (!overlay || overlay->isDismissed()) co_return;
    // Shared by both lambdas, so it outlives this coroutine if `destroyed` follows later.
    auto closed = std::make_shared<AsyncEvent>();
    QObject::connect(overlay.data(), &Overlay::dismissed, [closed] { closed->set(); });
    QObject::connect(overlay.data(), &QObject::destroyed, [closed] { closed->set(); });
    co_await closed->wait();
}

} // namespace velorin
