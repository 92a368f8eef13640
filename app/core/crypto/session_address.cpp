/*
 * Parses the text form of a session address.
 */
#include "core/crypto/session_address.h"

namespace velorin {

std::optional<SessionAddress> SessionAddress::parse(const QString &text) {
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // A missing point gives -1 and fails here too; "12.a.b" yields "12" and "a.b".
    if (point <= 0 || point == text.size() - 1) return std::nullopt;
    return SessionAddress{text.left(point), text.mid(point + 1)};
}

} // namespace velorin
