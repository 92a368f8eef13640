#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

// What is known of a contact's identity key. A store that fails or does not
// answer in time is Unavailable, which is not the same as Unknown: a key
// that cannot be read must not be replaced by the next one presented.
struct PublicKeyLookup {
    enum class Status { Known, Unknown, Unavailable };
    Status status = Status::Unavailable;
    QString key;
};

// The identity public keys of contacts, by phone exactly as given (callers
// pass digits).
class PublicKeyResolver {
public:
    virtual ~PublicKeyResolver() = default;

    // The key, or none when it is unknown or cannot be read.
    virtual QCoro::Task<std::optional<QString>> resolvePublicKey(QString phone) = 0;
    virtual QCoro::Task<PublicKeyLookup> lookupPublicKey(QString phone) = 0;
    // Remembers `key` for `phone`, replacing an older one; an empty key is
    // ignored.
    virtual QCoro::Task<void> cacheKey(QString phone, QString key) = 0;
};

} // namespace velorin
