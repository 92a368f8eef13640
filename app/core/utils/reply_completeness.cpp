#include "core/utils/reply_completeness.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace velorin {

namespace {

// A failure of the connection or of the exchange itself, as against one the
// network stack derives from an answer's status.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure;
}

} // namespace

std::optional<QString> whyIncomplete(const QNetworkReply &reply, qint64 bodyBytes) {
    if (isTransportFailure(reply.error())) return reply.errorString();
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool bodyExpected =
        reply.operation() != QNetworkAccessManager::HeadOperation && status != 204 && status != 304;
    const auto announced = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!bodyExpected || !announced.isValid() || bodyBytes >= announced.toLongLong()) return std::nullopt;
    return QStringLiteral("the answer ended after %1 of %2 bytes").arg(bodyBytes).arg(announced.toLongLong());
}

} // namespace velorin
