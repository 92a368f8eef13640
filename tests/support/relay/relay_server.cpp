/*
 * Serves websocket clients and REST calls on one loopback port, with most public methods
 * forwarding to one part held in `Impl`. A text message is recorded and logged in `onText`, passes
 * the script, which may drop, repeat or postpone it, and then reaches registration, the link
 * sessions, the router, presence or the prekeys in `handle`. The parts share the connection table
 * and the directory, so what one registers the others can look up. `listen` has to succeed before
 * `url` and `restBase` name a usable port. Tests then read back the received messages and the log.
 */
#include "support/relay/relay_server.h"

#include "support/relay/relay_ai.h"
#include "support/relay/relay_connections.h"
#include "support/relay/relay_delays.h"
#include "support/relay/relay_frame_log.h"
#include "support/relay/relay_frames.h"
#include "support/relay/relay_http_server.h"
#include "support/relay/relay_link_sessions.h"
#include "support/relay/relay_prekeys.h"
#include "support/relay/relay_presence.h"
#include "support/relay/relay_rest.h"
#include "support/relay/relay_rest_script.h"
#include "support/relay/relay_router.h"
#include "support/relay/relay_state_file.h"
#include "support/relay/relay_uploads.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <QWebSocket>

namespace velorin::test {

// The listening socket and the parts that each do one job of the relay; this
// class only accepts connections and hands each frame or REST call to its part.
struct RelayServer::Impl {
    // Members are built in the order they are declared, not in the order written here, so
    // `connections`, `directory`, `delays` and `log` have to stay declared ahead of the parts that
    // take references to them.
    explicit Impl(RelayServer *owner)
        : q(owner), script(delays), connections(script, log), registration(connections, directory, delays),
          router(connections, directory), presence(connections, directory), prekeys(connections, directory),
          linkSessions(connections), rest(directory, uploads, restScript, log, owner), ai(log) {
        // `ai` is declared after `rest` and does not exist yet while `rest` is built, so it is
        // handed over here.
        rest.setAi(&ai);
        // A REST call that changes the directory queues the same state write as a handled frame.
        rest.setDirectoryChanged([this] { stateFile.changed(); });
    }

    RelayServer *q;
    RelayHttpServer server;
    // 0 until the first successful `listen`, unless `listenOn` names one. It outlives `closePort`,
    // which is how a restarted relay comes back under the same URL.
    quint16 port = 0;
    RelayDelays delays;
    RelayScript script;
    RelayFrameLog log;
    RelayDirectory directory;
    RelayConnections connections;
    RelayRegistration registration;
    RelayRouter router;
    RelayPresence presence;
    RelayPrekeys prekeys;
    RelayLinkSessions linkSessions;
    RelayUploads uploads;
    RelayRestScript restScript;
    RelayRest rest;
    RelayAi ai;
    // `q` is the context of the queued write, so a write still waiting when the relay is destroyed
    // does not run.
    RelayStateFile stateFile{directory, q};
    std::vector<Received> received;
    // What a hostile relay sends after every registration.
    QStringList injected;
    int floodsRunning = 0;

    // Loops until the queue is empty, since several connections may be waiting when the signal is
    // handled.
    void accept() {
        while (server.hasPendingWebSocketConnections()) {
            // `release` takes the socket out of its smart pointer; from the next line the relay
            // owns it as a parent until `onClosed` schedules its deletion.
            auto *socket = server.nextPendingWebSocketConnection().release();
            socket->setParent(q);
            const int id = connections.add(socket);
            QObject::connect(socket, &QWebSocket::textMessageReceived, q,
                             [this, id](const QString &text) { onText(id, text); });
            QObject::connect(socket, &QWebSocket::disconnected, q, [this, id] { onClosed(id); });
            // Announced before the greeting, so a directly connected test slot runs before `greet`
            // deals with the challenge.
            Q_EMIT q->clientConnected(id);
            registration.greet(id);
        }
    }

    // Removing the entry first makes a second call for the same id a no-op, and keeps the closing
    // connection out of the lookup that decides whether the account is still online.
    void onClosed(int id) {
        const auto gone = connections.remove(id);
        if (!gone) return;
        // This runs inside the socket's own signal, so the socket may only be deleted once control
        // is back in the event loop.
        if (gone->socket) gone->socket->deleteLater();
        linkSessions.dropConnection(id);
        if (gone->registered) presence.announcePeer(id, gone->phone, false);
        // With connections 3 and 5 on one account, closing 3 sends only the peer notice; closing 5
        // leaves the list empty and also announces the account as offline.
        if (gone->registered && connections.of(gone->phone).isEmpty()) presence.announce(gone->phone, false);
        Q_EMIT q->clientDisconnected(id);
    }

    // Recording and logging come before the script, so a frame the script drops still shows up in
    // `received` and in the log.
    void onText(int id, const QString &text) {
        received.push_back(Received{id, text});
        log.received(id, connections.find(id), text);
        // With exceptions turned off, broken JSON gives a discarded value, which is not an object.
        // Such text is still signalled, with an empty type, but goes no further.
        auto frame = RelayJson::parse(text.toStdString(), nullptr, false);
        const QString type = frame.is_object() ? textOf(frame, "type") : QString();
        Q_EMIT q->frameReceived(id, type);
        if (!frame.is_object()) return;
        // The step owns a copy of the frame and holds the id rather than a connection pointer,
        // because a delayed step runs after this call has returned and the connection may be gone
        // by then. A duplicated frame runs the whole step twice.
        script.run(type, RelayDirection::ToRelay, [this, id, frame] {
            handle(id, frame);
            stateFile.changed();
        });
    }

    void handle(int id, const RelayJson &frame) {
        // Looked up afresh, since the client may have left while the frame was delayed.
        const auto *connection = connections.find(id);
        if (!connection) return;
        const QString type = textOf(frame, "type");
        if (type == QLatin1String("register")) return registerDevice(id, frame);
        // Link sessions see the frame before the registration check, so a device that has no
        // account yet can take part in linking. What they do not take is ignored until the
        // connection is registered.
        if (linkSessions.handle(id, type, frame) || !connection->registered) return;
        // The parts are asked in this order and the first that returns true ends the search, so a
        // type claimed by two of them goes to the earlier one.
        for (RelayFrameHandler *part : std::initializer_list<RelayFrameHandler *>{&router, &presence, &prekeys})
            if (part->handle(id, *connection, type, frame)) return;
    }

    void registerDevice(int id, const RelayJson &frame) {
        const auto registered = registration.registerDevice(id, frame);
        // Without a result there is no signal, no injected text and no presence notice.
        if (!registered) return;
        Q_EMIT q->deviceRegistered(registered->phone, registered->deviceId);
        // Sent at each successful registration, including a repeated one, whereas the online
        // notices below go out only the first time. `as_const` keeps the loop from detaching the
        // shared list.
        for (const QString &text : std::as_const(injected)) q->sendRawText(id, text);
        if (!registered->firstTime) return;
        presence.announce(registered->phone, true);
        presence.announcePeer(id, registered->phone, true);
    }
};

// The REST handler and the websocket signal come from the same `server`, so both kinds of traffic
// use one port.
RelayServer::RelayServer(QObject *parent) : QObject(parent), m_impl(std::make_unique<Impl>(this)) {
    connect(&m_impl->server, &RelayHttpServer::newWebSocketConnection, this, [this] { m_impl->accept(); });
    m_impl->server.setHandler(
        [this](const RelayHttpRequest &request, QPointer<QTcpSocket> socket) { m_impl->rest.handle(request, socket); });
}

// The port closes first so that no client joins during the teardown. Each socket is then cut off
// from this object before `abort`, because its `disconnected` signal would otherwise run
// `onClosed`, which removes entries from the table being walked here. The sockets are children of
// this object and outlive `m_impl`, so a later signal would also reach a destroyed `Impl`.
RelayServer::~RelayServer() {
    m_impl->server.closePort();
    for (const auto &entry : m_impl->connections.all()) {
        if (const auto &socket = entry.second.socket) {
            socket->disconnect(this);
            socket->abort();
        }
    }
}

// The first call asks for port 0 and stores the one the system picked, say 40123; later calls ask
// for 40123 again. The REST base is set last because it is built from the stored port.
bool RelayServer::listen() {
    if (!m_impl->server.listenOn(m_impl->port)) return false;
    m_impl->port = m_impl->server.port();
    m_impl->rest.setBase(restBase());
    return true;
}

// The port is stored before the attempt, so later calls to `listen` ask for it too.
bool RelayServer::listenOn(quint16 port) {
    m_impl->port = port;
    return listen();
}

quint16 RelayServer::port() const {
    return m_impl->port;
}

QUrl RelayServer::url() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=4&transport=websocket").arg(m_impl->port));
}

void RelayServer::setSendChallenge(bool send) {
    m_impl->registration.setSendChallenge(send);
}

void RelayServer::setChallengeDelay(std::chrono::milliseconds delay) {
    m_impl->registration.setChallengeDelay(delay);
}

void RelayServer::setFixedChallenge(std::optional<QString> challenge) {
    m_impl->registration.setFixedChallenge(std::move(challenge));
}

void RelayServer::setSignatureVerifier(SignatureVerifier verifier) {
    m_impl->registration.setSignatureVerifier(std::move(verifier));
}

void RelayServer::setRequireSignature(bool require) {
    m_impl->registration.setRequireSignature(require);
}

void RelayServer::setIssueDeviceTokens(bool issue) {
    m_impl->registration.setIssueDeviceTokens(issue);
}

void RelayServer::dropFrames(const QString &type, Direction direction, int count) {
    m_impl->script.drop(type, direction, count);
}

void RelayServer::duplicateFrames(const QString &type, Direction direction, int count) {
    m_impl->script.duplicate(type, direction, count);
}

// The script and the registration hold the same `delays`, so this one call changes the timing of
// both.
void RelayServer::setTimers(UiTimerSource timers) {
    m_impl->delays.setTimers(std::move(timers));
}

void RelayServer::delayFrames(const QString &type, Direction direction, std::chrono::milliseconds delay, int count) {
    m_impl->script.delay(type, direction, delay, count);
}

void RelayServer::clearScript() {
    m_impl->script.clear();
}

// Lifting the refusal listens on the remembered port, so clients can return to the URL they
// already have. The check on `isListening` makes a repeated false harmless.
void RelayServer::setRefuseConnections(bool refuse) {
    if (refuse) {
        m_impl->server.closePort();
    } else if (!m_impl->server.isListening()) {
        listen();
    }
}

void RelayServer::setHoldConnections(bool hold) {
    m_impl->server.holdNewConnections(hold);
}

// The port closes before the connections are cut, otherwise a client that reconnects at once could
// get back in during the outage.
void RelayServer::stop() {
    m_impl->server.closePort();
    m_impl->log.event("stopped");
    disconnectAll();
}

// A relay that is already listening answers true without a log entry, so "started" marks a real
// change only.
bool RelayServer::start() {
    if (m_impl->server.isListening()) return true;
    if (!listen()) return false;
    m_impl->log.event("started");
    return true;
}

// Walks a copy of the ids and looks each one up again, because `abort` can run `onClosed` at once
// and change the connection table in the middle of the loop.
void RelayServer::disconnectAll() {
    for (int id : connectionIds())
        if (const auto *connection = m_impl->connections.find(id); connection && connection->socket)
            connection->socket->abort();
}

void RelayServer::disconnectDevice(const QString &phone, const QString &deviceId) {
    for (int id : connectionsOf(phone)) {
        const auto *connection = m_impl->connections.find(id);
        if (connection && connection->deviceId == deviceId && connection->socket) connection->socket->abort();
    }
}

void RelayServer::setAnswerSyncKeyRequests(bool answer, std::optional<QString> publicKey) {
    m_impl->router.setAnswerSyncKeyRequests(answer, std::move(publicKey));
}

void RelayServer::setLinkExpiry(std::chrono::milliseconds expiry) {
    m_impl->linkSessions.setExpiry(expiry);
}

void RelayServer::expireLinkSession(const QString &sessionId) {
    m_impl->linkSessions.expire(sessionId);
}

QStringList RelayServer::linkSessions() const {
    return m_impl->linkSessions.ids();
}

void RelayServer::sendToConnection(int connectionId, const RelayJson &frame) {
    m_impl->connections.deliver(connectionId, frame);
}

void RelayServer::sendRawText(int connectionId, const QString &text) {
    m_impl->connections.write(connectionId, text);
}

void RelayServer::sendBinary(int connectionId, const QByteArray &data) {
    m_impl->connections.writeBinary(connectionId, data);
}

// The text is built once and shared by all the frames, so the frame number is ignored. A
// `candidateLength` of 3 gives the candidate "ccc"; `from` goes in as written, without JSON
// escaping.
void RelayServer::floodCallIce(int connectionId, const QString &from, int count, qsizetype candidateLength) {
    const QString frame = QStringLiteral(R"({"type":"call-ice","from":"%1","candidate":{"candidate":")").arg(from) +
                          QString(candidateLength, QLatin1Char('c')) +
                          QStringLiteral(R"(","sdpMid":"0","sdpMLineIndex":0}})");
    flood(connectionId, count, [frame](int) { return frame; });
}

// Sends the next frame from the socket's `bytesWritten` signal instead of in a loop, so the frames
// do not pile up in the socket's buffer. An unknown or closed connection, or a count of zero or
// less, starts nothing and leaves no log entry.
void RelayServer::flood(int connectionId, int count, std::function<QString(int n)> frameOf) {
    const auto *connection = m_impl->connections.find(connectionId);
    if (!connection || !connection->socket || count <= 0) return;
    m_impl->log.event("flood");
    QPointer<QWebSocket> socket = connection->socket;
    ++m_impl->floodsRunning;
    // Shared pointers, because the callbacks outlive this call and each holds its own copy. The
    // value counts the frames still to send, and -1 marks a flood that has ended.
    auto left = std::make_shared<int>(count);
    auto written = std::make_shared<QMetaObject::Connection>();
    auto gone = std::make_shared<QMetaObject::Connection>();
    auto end = [this, left, written, gone] {
        // Both the last frame and a lost connection lead here; the mark lets only the first of
        // them lower `floodsRunning`.
        if (*left < 0) return;
        *left = -1;
        QObject::disconnect(*written);
        QObject::disconnect(*gone);
        --m_impl->floodsRunning;
    };
    auto next = [socket, frameOf = std::move(frameOf), count, left, end] {
        // `bytesWritten` can fire for part of a frame, so the next one waits until the buffer is
        // empty.
        if (*left < 0 || !socket || socket->bytesToWrite() > 0) return;
        // Reached only once the last frame has drained, so `floodRunning` stays true while that
        // frame is still being written.
        if (*left == 0) return end();
        // With a count of 3, `left` goes 3 to 2 and the frame number is 3 - 2 - 1 = 0; the next
        // rounds give 1 and 2.
        --*left;
        socket->sendTextMessage(frameOf(count - *left - 1));
    };
    *written = connect(socket, &QWebSocket::bytesWritten, this, next);
    *gone = connect(socket, &QWebSocket::disconnected, this, end);
    // The first frame has to be pushed by hand, as an idle socket emits no `bytesWritten`. Both
    // signals are connected by now, so `end` has valid connections to undo.
    next();
}

bool RelayServer::floodRunning() const {
    return m_impl->floodsRunning > 0;
}

// Takes effect from the next registration; devices already registered get nothing until they
// register again.
void RelayServer::injectAfterRegistration(const QString &text) {
    m_impl->injected.append(text);
}

void RelayServer::sendToAccount(const QString &phone, const RelayJson &frame) {
    m_impl->connections.sendToAccount(RelayDirectory::digitsOnly(phone), frame);
}

// Members go through `digitsOnly`, as the phone does in `connectionsOf` and `sendToAccount`, so
// that the same number written differently still matches.
void RelayServer::setGroup(const QString &groupId, const QString &name, const QStringList &members) {
    RelayDirectory::Group group{name, QString(), {}};
    for (const auto &member : members) group.members.append(RelayDirectory::digitsOnly(member));
    m_impl->directory.setGroup(groupId, group);
}

RelayDirectory &RelayServer::directory() {
    return m_impl->directory;
}

// The uploads folder is taken on only after the state file was accepted. The parts write their
// reason through the pointer unchecked, so they get a local string and the caller may pass null.
bool RelayServer::keepStateIn(const QString &path, QString *error) {
    QString why;
    const bool kept = m_impl->stateFile.keepIn(path, &why) && m_impl->uploads.keepIn(uploadsFolderBeside(path), &why);
    if (error) *error = why;
    return kept;
}

// Only the last suffix is cut: "/tmp/run/relay.state.json" gives "/tmp/run/relay.state-uploads".
QString RelayServer::uploadsFolderBeside(const QString &statePath) {
    const QFileInfo state(statePath);
    return state.dir().filePath(state.completeBaseName() + QStringLiteral("-uploads"));
}

bool RelayServer::writeFrameLog(const QString &path) {
    return m_impl->log.writeTo(path);
}

const std::vector<RelayJson> &RelayServer::frameLog() const {
    return m_impl->log.entries();
}

// Entries without a "frame", such as events and REST calls, are passed over. The result is a copy
// and does not grow with the log.
std::vector<RelayJson> RelayServer::frameLogOfType(const QString &type) const {
    std::vector<RelayJson> entries;
    for (const auto &entry : m_impl->log.entries())
        if (auto frame = entry.find("frame"); frame != entry.end() && textOf(*frame, "type") == type)
            entries.push_back(entry);
    return entries;
}

const std::vector<RelayServer::Received> &RelayServer::received() const {
    return m_impl->received;
}

// Parses the stored texts anew on each call, skipping those that are not JSON objects. Frames the
// script dropped are included, so a match does not prove that the relay acted on the frame.
std::vector<RelayJson> RelayServer::receivedOfType(const QString &type) const {
    std::vector<RelayJson> frames;
    for (const auto &entry : m_impl->received) {
        auto frame = RelayJson::parse(entry.text.toStdString(), nullptr, false);
        if (frame.is_object() && textOf(frame, "type") == type) frames.push_back(std::move(frame));
    }
    return frames;
}

// Counts from the start of the relay, not from this call: after one frame has arrived, waiting for
// the next takes a count of 2.
bool RelayServer::waitForReceived(const QString &type, int count) {
    return waitUntil([&] { return static_cast<int>(receivedOfType(type).size()) >= count; });
}

QString RelayServer::challengeOf(int connectionId) const {
    const auto *connection = m_impl->connections.find(connectionId);
    return connection ? connection->challenge : QString();
}

QList<int> RelayServer::connectionIds() const {
    return m_impl->connections.ids();
}

QList<int> RelayServer::connectionsOf(const QString &phone) const {
    return m_impl->connections.of(RelayDirectory::digitsOnly(phone));
}

QString RelayServer::deviceOf(int connectionId) const {
    const auto *connection = m_impl->connections.find(connectionId);
    return connection ? connection->deviceId : QString();
}

bool RelayServer::isOnline(const QString &phone, const QString &deviceId) const {
    for (int id : connectionsOf(phone))
        if (deviceOf(id) == deviceId) return true;
    return false;
}

int RelayServer::acceptedConnections() const {
    return m_impl->connections.acceptedCount();
}

QString RelayServer::restBase() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_impl->port);
}

void RelayServer::answerRest(const QString &pathPrefix, RestAnswer answer, int count) {
    m_impl->restScript.add(RelayRestScript::Rule{pathPrefix, answer, std::chrono::milliseconds(0), count});
}

void RelayServer::delayRest(const QString &pathPrefix, std::chrono::milliseconds delay, int count) {
    m_impl->restScript.add(RelayRestScript::Rule{pathPrefix, RestAnswer::Delay, delay, count});
}

void RelayServer::cutRest(const QString &pathPrefix, const QByteArray &body, RestAnswer cut, int count) {
    m_impl->restScript.add(RelayRestScript::Rule{pathPrefix, cut, std::chrono::milliseconds(0), count, body});
}

void RelayServer::answerRestWith(const QString &pathPrefix, const QByteArray &body, int count) {
    m_impl->restScript.add(RelayRestScript::Rule{pathPrefix, RestAnswer::Body, std::chrono::milliseconds(0), count, body});
}

// The target travels in the rule's body field, as UTF-8.
void RelayServer::redirectRest(const QString &pathPrefix, const QString &location, int count) {
    m_impl->restScript.add(
        RelayRestScript::Rule{pathPrefix, RestAnswer::Redirect, std::chrono::milliseconds(0), count, location.toUtf8()});
}

void RelayServer::clearRestScript() {
    m_impl->restScript.clear();
}

void RelayServer::setRequireBearerToken(bool require) {
    m_impl->rest.setRequireBearerToken(require);
}

void RelayServer::setQuoteUploadUrl(bool quote) {
    m_impl->rest.setQuoteUploadUrl(quote);
}

void RelayServer::setTurnCredentials(RelayTurnCredentials answer) {
    m_impl->rest.setTurnCredentials(answer);
}

void RelayServer::setStampCallSender(bool stamp) {
    m_impl->router.setStampCallSender(stamp);
}

// The token is known to the directory before it is returned, so a REST call can carry it at once.
QString RelayServer::issueRestToken(const QString &phone) {
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_impl->directory.addRestToken(token, RelayDirectory::digitsOnly(phone));
    return token;
}

void RelayServer::putUpload(const QString &name, const QByteArray &data) {
    m_impl->uploads.put(name, data);
}

const std::vector<RelayUploads::File> &RelayServer::uploads() const {
    return m_impl->uploads.files();
}

RelayAi &RelayServer::ai() {
    return m_impl->ai;
}

// Without `canUseAI` the key is left out altogether, so a client can tell "not stated" from false.
// Connections that have not registered are skipped.
void RelayServer::sendAiStatus(bool online, std::optional<bool> canUseAI) {
    RelayJson frame{{"type", "ai-status"}, {"online", online}};
    if (canUseAI) frame["canUseAI"] = *canUseAI;
    for (const auto &entry : m_impl->connections.all())
        if (entry.second.registered) sendToConnection(entry.first, frame);
}

int RelayServer::endlessAnswersOpen() const {
    return m_impl->rest.endlessOpen();
}

// Returns the "rest" part of each log entry that has one, without the rest of the entry.
std::vector<RelayJson> RelayServer::restCalls() const {
    std::vector<RelayJson> calls;
    for (const auto &entry : m_impl->log.entries())
        if (auto call = entry.find("rest"); call != entry.end()) calls.push_back(*call);
    return calls;
}

} // namespace velorin::test
