#pragma once

#include <QString>
#include <QUrl>

namespace velorin {

// Where the server lives: the websocket of the realtime connection and the
// device link. The program uses the host it was built for, over TLS with the
// certificate checked; tests point it at a relay on the loopback interface.
class ServerEndpoint {
public:
    // wss:// on the host set when the program was built.
    static ServerEndpoint production();
    // ws:// on 127.0.0.1: a plain socket only ever talks to this machine.
    static ServerEndpoint loopback(quint16 port);

    QUrl webSocketUrl() const;
    const QString &host() const { return m_host; }
    bool isSecure() const { return m_secure; }

private:
    ServerEndpoint(QString host, bool secure);

    QString m_host;
    bool m_secure;
};

} // namespace velorin
