/*
 * Answers where the machine is by turning the signals of one Qt position source into awaitable
 * results. The source is made on first use and kept, so all requests share it. Each request has
 * its own promise, settled by whichever comes first, a position or an error, and drops its signal
 * connections once it resumes. Whether the service counts as enabled also depends on a look at the
 * system bus.
 */
#include "plugins/location/qt_positioning_location.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFuture>
#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace velorin::host {

namespace {

const QString kGeoClueService = QStringLiteral("org.freedesktop.GeoClue2");
// Thirty seconds; when it passes, the source reports UpdateTimeoutError, which ends the wait as a
// failed result.
constexpr int kFixTimeoutMs = 30000;

bool geoClueReachable() {
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // A service that is not running still counts when the bus can start it on demand, which is the
    // usual state before the first request.
    if (bus.interface()->isServiceRegistered(kGeoClueService)) return true;
    const auto activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kGeoClueService);
}

QString describe(QGeoPositionInfoSource::Error error) {
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return QStringLiteral("access to the location was refused");
    case QGeoPositionInfoSource::ClosedError:
        return QStringLiteral("the location service closed the connection");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QStringLiteral("no position arrived in time");
    case QGeoPositionInfoSource::UnknownSourceError:
    case QGeoPositionInfoSource::NoError:
        break;
    }
    return QStringLiteral("the location service failed");
}

} // namespace

QtPositioningLocation::QtPositioningLocation() = default;

QtPositioningLocation::~QtPositioningLocation() = default;

QGeoPositionInfoSource *QtPositioningLocation::source() {
    // The flag, not the pointer, marks the attempt: a system without a source is asked once, and
    // null is the answer from then on.
    if (!m_sourceMade) {
        m_sourceMade = true;
        m_source.reset(QGeoPositionInfoSource::createDefaultSource(nullptr));
        if (m_source) m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    }
    return m_source.get();
}

QCoro::Task<bool> QtPositioningLocation::isServiceEnabled() {
    co_return source() != nullptr && geoClueReachable();
}

QCoro::Task<platform::LocationService::Permission> QtPositioningLocation::checkPermission() {
    co_return Permission::granted;
}

QCoro::Task<platform::LocationService::Permission> QtPositioningLocation::requestPermission() {
    co_return Permission::granted;
}

QCoro::Task<platform::LocationService::PositionResult> QtPositioningLocation::currentPosition() {
    auto *source = this->source();
    if (!source) co_return PositionResult{false, {}, QStringLiteral("no location source on this system")};
    auto promise = std::make_shared<QPromise<PositionResult>>();
    QFuture<PositionResult> future = promise->future();
    promise->start();
    // Both handlers hold a copy of this closure and so share the promise. A second signal can
    // arrive before the coroutine resumes and disconnects; the check drops it, so the first result
    // stands.
    auto finish = [promise](PositionResult result) {
        if (promise->future().isFinished()) return;
        promise->addResult(std::move(result));
        promise->finish();
    };
    auto fix = QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source,
                                [finish](const QGeoPositionInfo &info) {
                                    const QGeoCoordinate at = info.coordinate();
                                    finish(PositionResult{true, {at.latitude(), at.longitude()}, {}});
                                });
    auto failure = QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                                    [finish](QGeoPositionInfoSource::Error error) {
                                        finish(PositionResult{false, {}, describe(error)});
                                    });
    // Asked for only after both handlers are connected, or an error raised during the call would
    // be missed and leave the caller waiting.
    source->requestUpdate(kFixTimeoutMs);
    auto result = co_await future;
    // The source outlives this call, so without this each request would leave two more handlers on
    // it.
    QObject::disconnect(fix);
    QObject::disconnect(failure);
    co_return result;
}

} // namespace velorin::host
