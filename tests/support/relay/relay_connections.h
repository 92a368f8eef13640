#pragma once

#include "support/relay/relay_directory.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>

class QObject;
class QWebSocket;

namespace velorin::test {

class RelayFrameLog;
class RelayScript;

// One open websocket and what its device has told the relay.
struct RelayConnection {
    QPointer<QWebSocket> socket;
    QString challenge;
    QString phone;
    QString deviceId;
    bool registered = false;
    bool tokenIssued = false;
};

// The relay's open connections, by id in the order they were accepted, and
// the delivery of frames to them through the test's script. Every frame
// written goes into the log.
class RelayConnections {
public:
    RelayConnections(RelayScript &script, RelayFrameLog &log);

    int add(QWebSocket *socket);
    std::optional<RelayConnection> remove(int id);
    RelayConnection *find(int id);
    const RelayConnection *find(int id) const;
    const std::map<int, RelayConnection> &all() const { return m_connections; }
    QList<int> ids() const;
    // The registered connections of an account (digits).
    QList<int> of(const QString &phone) const;
    int acceptedCount() const { return m_nextId - 1; }

    // Through the script's rules for frames from the relay.
    void deliver(int id, const RelayJson &frame);
    void sendToAccount(const QString &phone, const RelayJson &frame);
    // Past the script; `frame`, when given, is the object `text` was
    // written from.
    void write(int id, const QString &text, const RelayJson *frame = nullptr);
    void writeBinary(int id, const QByteArray &data);

private:
    RelayScript &m_script;
    RelayFrameLog &m_log;
    std::map<int, RelayConnection> m_connections;
    int m_nextId = 1;
};

} // namespace velorin::test
