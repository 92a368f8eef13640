#pragma once

#include "support/relay/relay_directory.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>

class QTimer;

namespace velorin::test {

class RelayConnections;

// Device link sessions: a new device opens one with "link_device_init" and
// waits; the phone's "link_device_complete" for that session is passed on to
// it. A session ends when it expires or its connection closes.
class RelayLinkSessions {
public:
    explicit RelayLinkSessions(RelayConnections &connections);
    ~RelayLinkSessions();

    // False when the frame's type is not a link frame.
    bool handle(int connectionId, const QString &type, const RelayJson &frame);

    // Sessions expire after this long (180 s by default).
    void setExpiry(std::chrono::milliseconds expiry) { m_expiry = expiry; }
    void expire(const QString &sessionId);
    void dropConnection(int connectionId);
    QStringList ids() const;

private:
    struct Session {
        int connectionId = 0;
        std::unique_ptr<QTimer> expiry;
    };

    void open(int connectionId, const RelayJson &frame);
    void complete(int connectionId, const RelayJson &frame);

    RelayConnections &m_connections;
    std::map<QString, Session> m_sessions;
    std::chrono::milliseconds m_expiry{180000};
};

} // namespace velorin::test
