#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class QNetworkReply;

namespace velorin {

// Why a finished reply's body is not whole, or none when it is: the
// connection failed on the way (a status the network stack turns into an
// error does not count), or the body ended short of the length its head
// announced. The network stack may finish a reply whose connection closed
// early as if it were whole, so `bodyBytes`, the bytes of the final
// answer's body that arrived, is what decides.
std::optional<QString> whyIncomplete(const QNetworkReply &reply, qint64 bodyBytes);

} // namespace velorin
