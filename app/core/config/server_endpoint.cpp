#include "core/config/server_endpoint.h"

#include "velorin_build_config.h"

namespace velorin {

namespace {
constexpr const char *kSocketPath = "/socket.io/";
constexpr const char *kSocketQuery = "EIO=4&transport=websocket";
} // namespace

ServerEndpoint::ServerEndpoint(QString host, bool secure) : m_host(std::move(host)), m_secure(secure) {}

ServerEndpoint ServerEndpoint::production() {
    return ServerEndpoint(QStringLiteral(VELORIN_SERVER_HOST), true);
}

ServerEndpoint ServerEndpoint::loopback(quint16 port) {
    return ServerEndpoint(QStringLiteral("127.0.0.1:") + QString::number(port), false);
}

QUrl ServerEndpoint::webSocketUrl() const {
    return QUrl((m_secure ? QStringLiteral("wss://") : QStringLiteral("ws://")) + m_host +
                QLatin1String(kSocketPath) + QLatin1Char('?') + QLatin1String(kSocketQuery));
}

QString ServerEndpoint::restBase() const {
    return (m_secure ? QStringLiteral("https://") : QStringLiteral("http://")) + m_host;
}

QUrl ServerEndpoint::restUrl(const QString &path) const {
    return QUrl(restBase() + path);
}

bool ServerEndpoint::serves(const QUrl &url) const {
    const QUrl base(restBase());
    const int defaultPort = m_secure ? 443 : 80;
    return url.isValid() && url.scheme() == base.scheme() &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort) == base.port(defaultPort) && url.userInfo().isEmpty();
}

} // namespace velorin
