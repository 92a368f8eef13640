#pragma once

#include "core/crypto/prekey_records.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

// Where the session cipher learns the devices of an account and their
// published prekeys.
class PrekeyDirectory {
public:
    virtual ~PrekeyDirectory() = default;

    // The device ids of the account of `phone` (digits); empty when none are
    // known. May fail.
    virtual QCoro::Task<QStringList> devicesOf(QString phone) = 0;
    virtual QCoro::Task<std::optional<PrekeyBundle>> fetchBundle(QString phone, QString deviceId) = 0;
};

} // namespace velorin
