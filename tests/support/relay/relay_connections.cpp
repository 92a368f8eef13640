/*
 * Keeps the relay's open connections by id and sends frames to them. Frames for a connection or an
 * account pass through the script, which runs the actual write; the raw writes go straight to the
 * log and the socket. Everything refers to a connection by id and looks it up at the moment of
 * use.
 */
#include "support/relay/relay_connections.h"

#include "support/relay/relay_frame_log.h"
#include "support/relay/relay_frames.h"
#include "support/relay/relay_script.h"

#include <QWebSocket>

namespace velorin::test {

RelayConnections::RelayConnections(RelayScript &script, RelayFrameLog &log) : m_script(script), m_log(log) {}

int RelayConnections::add(QWebSocket *socket) {
    // Ids only count up and are not reused, so a late write to a closed connection cannot reach a
    // newer one.
    const int id = m_nextId++;
    m_connections[id] = RelayConnection{socket, {}, {}, {}, false, false};
    return id;
}

// Hands back a copy, so the caller can still read whose connection it was; an unknown id gives
// nothing.
std::optional<RelayConnection> RelayConnections::remove(int id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return std::nullopt;
    RelayConnection gone = it->second;
    m_connections.erase(it);
    return gone;
}

RelayConnection *RelayConnections::find(int id) {
    auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : &it->second;
}

const RelayConnection *RelayConnections::find(int id) const {
    auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : &it->second;
}

QList<int> RelayConnections::ids() const {
    QList<int> ids;
    for (const auto &entry : m_connections) ids.append(entry.first);
    return ids;
}

// One phone may have several connections; those not yet registered are left out.
QList<int> RelayConnections::of(const QString &phone) const {
    QList<int> ids;
    for (const auto &[id, connection] : m_connections)
        if (connection.registered && connection.phone == phone) ids.append(id);
    return ids;
}

void RelayConnections::deliver(int id, const RelayJson &frame) {
    const QString text = QString::fromStdString(frame.dump());
    // The step holds its own copy of the frame, so the pointer it passes on is valid whenever the
    // script runs it.
    m_script.run(textOf(frame, "type"), RelayDirection::FromRelay, [this, id, text, frame] { write(id, text, &frame); });
}

void RelayConnections::sendToAccount(const QString &phone, const RelayJson &frame) {
    for (int target : of(phone)) deliver(target, frame);
}

void RelayConnections::write(int id, const QString &text, const RelayJson *frame) {
    // A connection that has gone by now is skipped, and nothing is logged for it.
    if (const auto *connection = find(id); connection && connection->socket) {
        m_log.sent(id, connection, text, frame);
        connection->socket->sendTextMessage(text);
    }
}

void RelayConnections::writeBinary(int id, const QByteArray &data) {
    if (const auto *connection = find(id); connection && connection->socket) {
        m_log.sentBinary(id, connection, data);
        connection->socket->sendBinaryMessage(data);
    }
}

} // namespace velorin::test
