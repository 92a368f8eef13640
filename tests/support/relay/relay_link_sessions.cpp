/*
 * Pairs the connection that opened a link session with whichever connection later completes it,
 * using the session id as the key. handle sorts the frames: an init stores the waiting connection
 * and starts a timer, and a complete looks the session up and forwards its payload to that
 * connection. Completing does not remove the session; expiry or dropConnection does.
 */
#include "support/relay/relay_link_sessions.h"

#include "support/relay/relay_connections.h"
#include "support/relay/relay_frames.h"

#include <QTimer>

namespace velorin::test {

RelayLinkSessions::RelayLinkSessions(RelayConnections &connections) : m_connections(connections) {}

// Defined here, where QTimer is a complete type, because the header only declares it and the
// sessions own their timers through unique_ptr.
RelayLinkSessions::~RelayLinkSessions() = default;

bool RelayLinkSessions::handle(int connectionId, const QString &type, const RelayJson &frame) {
    if (type == QLatin1String("link_device_init")) {
        open(connectionId, frame);
    } else if (type == QLatin1String("link_device_complete")) {
        complete(connectionId, frame);
    } else {
        return false;
    }
    return true;
}

void RelayLinkSessions::open(int connectionId, const RelayJson &frame) {
    const QString sessionId = textOf(frame, "sessionId");
    if (sessionId.isEmpty()) return;
    // An id that is already open is taken over: the session moves to this connection, and
    // replacing its timer below deletes the old one, so the time starts afresh.
    auto &session = m_sessions[sessionId];
    session.connectionId = connectionId;
    session.expiry = std::make_unique<QTimer>();
    session.expiry->setSingleShot(true);
    QObject::connect(session.expiry.get(), &QTimer::timeout, session.expiry.get(),
                     [this, sessionId] { expire(sessionId); });
    // The expiry is read here, so a later setExpiry affects only sessions opened after it.
    session.expiry->start(m_expiry);
}

void RelayLinkSessions::complete(int connectionId, const RelayJson &frame) {
    const QString sessionId = textOf(frame, "sessionId");
    auto session = m_sessions.find(sessionId);
    // The sender, not the waiting device, is told that the session is unknown, with the id it
    // asked for.
    if (session == m_sessions.end()) {
        auto expired = framed("link_device_expired");
        expired["sessionId"] = toStd(sessionId);
        return m_connections.deliver(connectionId, expired);
    }
    auto completed = framed("link_device_complete");
    completed["encryptedPayload"] = frame.value("encryptedPayload", RelayJson());
    completed["senderEphemeralPublicKey"] = frame.value("senderEphemeralPublicKey", RelayJson());
    m_connections.deliver(session->second.connectionId, completed);
}

void RelayLinkSessions::expire(const QString &sessionId) {
    auto session = m_sessions.find(sessionId);
    if (session == m_sessions.end()) return;
    // Copied out because the erase below destroys the session.
    const int target = session->second.connectionId;
    // The timer may be the one firing this call: let it finish first.
    session->second.expiry.release()->deleteLater();
    m_sessions.erase(session);
    m_connections.deliver(target, framed("link_device_expired"));
}

void RelayLinkSessions::dropConnection(int connectionId) {
    for (auto session = m_sessions.begin(); session != m_sessions.end();) {
        // Erasing a session deletes its timer too, so no expiry fires for a closed connection.
        if (session->second.connectionId == connectionId) session = m_sessions.erase(session);
        else ++session;
    }
}

QStringList RelayLinkSessions::ids() const {
    QStringList ids;
    for (const auto &entry : m_sessions) ids.append(entry.first);
    return ids;
}

} // namespace velorin::test
