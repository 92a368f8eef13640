#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace velorin::platform {

// Where the machine is, as the desktop's location service tells it.
class LocationService {
public:
    static constexpr const char *kInterfaceName = "velorin.LocationService";
    enum class Permission { denied, deniedForever, granted };
    struct Position {
        double latitude = 0;
        double longitude = 0;
    };
    // A position, or why there is none.
    struct PositionResult {
        bool ok = false;
        Position position;
        QString error;
    };
    virtual ~LocationService() = default;

    // Whether the system's location service is switched on and reachable.
    virtual QCoro::Task<bool> isServiceEnabled() = 0;
    virtual QCoro::Task<Permission> checkPermission() = 0;
    // Asks the user where the system asks; answers the new state.
    virtual QCoro::Task<Permission> requestPermission() = 0;
    // One fix at the best accuracy the source offers.
    virtual QCoro::Task<PositionResult> currentPosition() = 0;
};

} // namespace velorin::platform
