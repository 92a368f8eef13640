#pragma once

#include "core/crypto/prekey_directory.h"

namespace velorin {

// The directory of code that runs without the socket: it knows no devices
// and no bundles, so such code opens sessions but never starts one.
class OfflinePrekeyDirectory : public PrekeyDirectory {
public:
    QCoro::Task<QStringList> devicesOf(QString phone) override;
    QCoro::Task<std::optional<PrekeyBundle>> fetchBundle(QString phone, QString deviceId) override;
};

} // namespace velorin
