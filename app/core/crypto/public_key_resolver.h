#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

// The identity public keys of contacts, by phone exactly as given (callers
// pass digits).
class PublicKeyResolver {
public:
    virtual ~PublicKeyResolver() = default;

    virtual QCoro::Task<std::optional<QString>> resolvePublicKey(QString phone) = 0;
    // Remembers `key` for `phone`, replacing an older one; an empty key is
    // ignored.
    virtual QCoro::Task<void> cacheKey(QString phone, QString key) = 0;
};

} // namespace velorin
