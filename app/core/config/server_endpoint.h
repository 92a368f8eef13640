#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace velorin {

// Where the server lives: the websocket of the realtime connection and the
// device link, and the REST calls. The program uses the host it was built
// for, over TLS with the certificate checked; tests point it at a relay on the
// loopback interface, which serves both on one port.
class ServerEndpoint {
public:
    // wss:// on the host set when the program was built.
    static ServerEndpoint production();
    // ws:// and http:// on 127.0.0.1: a plain socket only ever talks to this machine.
    static ServerEndpoint loopback(quint16 port);
    // The server of this run: production(), or where the build allows it and
    // VELORIN_LOOPBACK_SERVER_PORT names a port, a relay on this machine. A
    // value that is not a port is told on stderr and production() is kept.
    static ServerEndpoint configured();

    // The port a value of VELORIN_LOOPBACK_SERVER_PORT names: none for an
    // unset or empty value; an error text for anything but a decimal number
    // from 1 to 65535.
    struct LoopbackPort {
        std::optional<quint16> port;
        QString error;
    };
    static LoopbackPort parseLoopbackPort(const QString &value);
    // The port the environment names for development builds: none when the
    // variable is unset, an error for a value that is no port, an empty one
    // included.
    static LoopbackPort loopbackPortFromEnvironment();

    QUrl webSocketUrl() const;
    // "https://<host>" (http:// on the loopback interface), the base of every
    // REST path.
    QString restBase() const;
    QUrl restUrl(const QString &path) const;
    // An address of this server: the scheme of the REST base, its host and
    // port, and no user part. Addresses that peers hand over are fetched only
    // when they pass, so that no other host learns the user's address.
    bool serves(const QUrl &url) const;
    const QString &host() const { return m_host; }
    bool isSecure() const { return m_secure; }

private:
    ServerEndpoint(QString host, bool secure);

    QString m_host;
    bool m_secure;
};

} // namespace velorin
