#pragma once

#include <qcoro/qcorotask.h>

namespace velorin {

// The foreground service that keeps the connection alive on mobile systems.
// A desktop program stays alive on its own, so every operation completes at
// once; callers simply wait for them.
class ForegroundWsService {
public:
    ForegroundWsService() = delete;

    static QCoro::Task<void> init();
    static QCoro::Task<void> requestPermissions();
    static QCoro::Task<void> reset();
};

} // namespace velorin
