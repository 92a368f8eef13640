#pragma once

#include <QDebug>

namespace velorin {

// A debug line that starts with the component's bracketed tag, e.g.
// `logTagged("[Velorin WS]") << "connected"`. Never pass keys, tokens or
// message texts to it.
inline QDebug logTagged(const char *tag) {
    return qDebug().noquote() << tag;
}

} // namespace velorin
