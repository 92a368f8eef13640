/*
 * Derives every server address from one host text and one secure flag, so the websocket and REST
 * sides agree on host, port and TLS. A run gets its instance from configured(), which has the
 * environment value parsed and then chooses between loopback() and production(). A loopback port
 * is kept inside the host text, so the URL builders need no separate case for it.
 */
#include "core/config/server_endpoint.h"

#include "velorin_build_config.h"

#include <QRegularExpression>

#include <cstdio>

namespace velorin {

namespace {
constexpr const char *kSocketPath = "/socket.io/";
constexpr const char *kSocketQuery = "EIO=4&transport=websocket";
constexpr const char *kLoopbackPortVariable = "VELORIN_LOOPBACK_SERVER_PORT";
} // namespace

ServerEndpoint::ServerEndpoint(QString host, bool secure) : m_host(std::move(host)), m_secure(secure) {}

ServerEndpoint ServerEndpoint::production() {
    return ServerEndpoint(QStringLiteral(VELORIN_SERVER_HOST), true);
}

ServerEndpoint ServerEndpoint::loopback(quint16 port) {
    return ServerEndpoint(QStringLiteral("127.0.0.1:") + QString::number(port), false);
}

ServerEndpoint ServerEndpoint::configured() {
#if VELORIN_ALLOW_LOOPBACK_SERVER
    const auto parsed = loopbackPortFromEnvironment();
    if (parsed.port) return loopback(*parsed.port);
    // An unset variable carries neither port nor error and falls through without a line on stderr.
    if (!parsed.error.isEmpty())
        std::fprintf(stderr, "%s: %s; using %s\n", kLoopbackPortVariable, qPrintable(parsed.error),
                     VELORIN_SERVER_HOST);
#endif
    return production();
}

ServerEndpoint::LoopbackPort ServerEndpoint::parseLoopbackPort(const QString &value) {
    if (value.isEmpty()) return {};
    // Digits only: toUInt would also take a sign, spaces or a 0x prefix.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // The uint has room for five digits, so 70000 meets the range check as 70000, where a quint16
    // would have wrapped it to 4464. Zero stands for both a refused text and a written 0.
    const uint port = digits.match(value).hasMatch() ? value.toUInt() : 0;
    if (port == 0 || port > 65535)
        return {std::nullopt, QStringLiteral("\"%1\" is not a port number from 1 to 65535").arg(value)};
    return {static_cast<quint16>(port), QString()};
}

ServerEndpoint::LoopbackPort ServerEndpoint::loopbackPortFromEnvironment() {
    if (!qEnvironmentVariableIsSet(kLoopbackPortVariable)) return {};
    const QString value = qEnvironmentVariable(kLoopbackPortVariable);
    // Set but empty is as much a mistake as a wrong number.
    if (value.isEmpty()) return {std::nullopt, QStringLiteral("\"\" is not a port number from 1 to 65535")};
    return parseLoopbackPort(value);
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
    // Fills in the port a scheme implies, so an https address without a port equals one that
    // spells out 443. Against a relay on port 8080, an address without a port counts as 80 and
    // fails.
    const int defaultPort = m_secure ? 443 : 80;
    return url.isValid() && url.scheme() == base.scheme() &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort) == base.port(defaultPort) && url.userInfo().isEmpty();
}

} // namespace velorin
