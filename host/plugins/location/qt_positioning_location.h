#pragma once

#include <velorin/platform/location_service.h>

#include <memory>

class QGeoPositionInfoSource;

namespace velorin::host {

// The location on Qt Positioning's default source. On Linux that source is
// the GeoClue2 service on the system bus: when no such service is there the
// location reads as switched off. Linux asks no consent of its own, so the
// permission is always granted.
class QtPositioningLocation : public platform::LocationService {
public:
    QtPositioningLocation();
    ~QtPositioningLocation() override;

    QCoro::Task<bool> isServiceEnabled() override;
    QCoro::Task<Permission> checkPermission() override;
    QCoro::Task<Permission> requestPermission() override;
    QCoro::Task<PositionResult> currentPosition() override;

private:
    // Made at the first question: loading Qt Positioning's plugins is no
    // part of the program's start. None when the system has no source.
    QGeoPositionInfoSource *source();

    std::unique_ptr<QGeoPositionInfoSource> m_source;
    bool m_sourceMade = false;
};

} // namespace velorin::host
