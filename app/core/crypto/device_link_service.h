#pragma once

#include "core/config/server_endpoint.h"
#include "core/crypto/ec_key_pair.h"
#include "core/utils/ui_timer.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

// What the phone hands over when it links this desktop to its account.
struct DeviceLinkResult {
    QString phone;
    QString name;
    std::optional<QString> profilePhotoUrl;
    EcKeyPair keyPair;
};

// The desktop side of linking: announces a link session on a connection of
// its own, gives the QR payload to show, and waits for the phone to send the
// account's identity sealed under a key that only the two ephemeral pairs can
// derive. It stores nothing; the session id and ephemeral pair live only as
// long as the attempt.
class DeviceLinkService {
public:
    struct Timing {
        std::chrono::milliseconds openLimit{8000};
        std::chrono::milliseconds expiry{180000};
        UiTimerSource timers = qtTimerSource();
    };
    using ExpiredCallback = std::function<void()>;
    using LinkedCallback = std::function<void(const DeviceLinkResult &)>;

    explicit DeviceLinkService(ServerEndpoint endpoint);
    DeviceLinkService(ServerEndpoint endpoint, Timing timing);
    ~DeviceLinkService();
    DeviceLinkService(const DeviceLinkService &) = delete;
    DeviceLinkService &operator=(const DeviceLinkService &) = delete;

    // Replaces any running attempt. Gives the QR payload once the session is
    // announced; raises `ConnectionException` when the link connection cannot
    // be opened in time.
    QCoro::Task<QString> startDesktopPairing(ExpiredCallback onExpired, LinkedCallback onLinked);
    void dispose();

private:
    struct Attempt;

    ServerEndpoint m_endpoint;
    Timing m_timing;
    std::shared_ptr<Attempt> m_attempt;
};

} // namespace velorin
