#include "support/relay/relay_server.h"

#include "core/crypto/crypto_utils.h"
#include "core/utils/clock.h"
#include "support/wait_for.h"

#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <map>

namespace velorin::test {

namespace {

std::string str(const QString &text) {
    return text.toStdString();
}

QString textOf(const RelayJson &frame, const char *key) {
    auto it = frame.find(key);
    return it != frame.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::optional<qint64> numberOf(const RelayJson &frame, const char *key) {
    auto it = frame.find(key);
    if (it == frame.end() || !it->is_number()) return std::nullopt;
    return static_cast<qint64>(it->get<double>());
}

RelayJson framed(const char *type) {
    RelayJson frame = RelayJson::object();
    frame["type"] = type;
    return frame;
}

QString randomChallenge() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

struct RelayServer::Impl {
    enum class Action { Drop, Duplicate, Delay };

    struct Rule {
        QString type;
        Direction direction;
        Action action;
        std::chrono::milliseconds delay{0};
        int remaining = -1;
    };

    struct Connection {
        QPointer<QWebSocket> socket;
        QString challenge;
        QString phone;
        QString deviceId;
        bool registered = false;
        bool tokenIssued = false;
    };

    struct LinkSession {
        int connectionId = 0;
        std::unique_ptr<QTimer> expiry;
    };

    explicit Impl(RelayServer *owner)
        : q(owner), server(QStringLiteral("velorin-test-relay"), QWebSocketServer::NonSecureMode) {}

    RelayServer *q;
    QWebSocketServer server;
    quint16 port = 0;
    int nextConnectionId = 1;
    int accepted = 0;
    std::map<int, Connection> connections;
    std::map<QString, LinkSession> linkSessions;
    RelayDirectory directory;
    std::vector<Rule> rules;
    std::vector<Received> received;

    bool sendChallenge = true;
    std::chrono::milliseconds challengeDelay{0};
    std::optional<QString> fixedChallenge;
    SignatureVerifier verifier = [](const QString &publicKey, const QString &challenge, const QString &signature) {
        return CryptoUtils::verifySignature(challenge, publicKey, signature);
    };
    bool requireSignature = false;
    bool issueDeviceTokens = true;
    std::chrono::milliseconds linkExpiry{180000};

    // --- sockets -----------------------------------------------------------

    void accept() {
        while (auto *socket = server.nextPendingConnection()) {
            ++accepted;
            const int id = nextConnectionId++;
            socket->setParent(q);
            connections[id] = Connection{socket, {}, {}, {}, false, false};
            QObject::connect(socket, &QWebSocket::textMessageReceived, q,
                             [this, id](const QString &text) { onText(id, text); });
            QObject::connect(socket, &QWebSocket::disconnected, q, [this, id] { onClosed(id); });
            Q_EMIT q->clientConnected(id);
            if (sendChallenge) {
                if (challengeDelay.count() <= 0) {
                    issueChallenge(id);
                } else {
                    QTimer::singleShot(challengeDelay, q, [this, id] { issueChallenge(id); });
                }
            }
        }
    }

    void issueChallenge(int id) {
        auto it = connections.find(id);
        if (it == connections.end()) return;
        it->second.challenge = fixedChallenge.value_or(randomChallenge());
        auto frame = framed("auth-challenge");
        frame["challenge"] = str(it->second.challenge);
        deliver(id, frame);
    }

    void onClosed(int id) {
        auto it = connections.find(id);
        if (it == connections.end()) return;
        const Connection gone = it->second;
        connections.erase(it);
        if (gone.socket) gone.socket->deleteLater();
        for (auto session = linkSessions.begin(); session != linkSessions.end();) {
            if (session->second.connectionId == id) session = linkSessions.erase(session);
            else ++session;
        }
        if (gone.registered && connectionsOf(gone.phone).isEmpty()) announceStatus(gone.phone, false);
        Q_EMIT q->clientDisconnected(id);
    }

    QList<int> connectionsOf(const QString &phone) const {
        QList<int> ids;
        for (const auto &[id, connection] : connections)
            if (connection.registered && connection.phone == phone) ids.append(id);
        return ids;
    }

    // --- scripting ---------------------------------------------------------

    std::optional<Rule> takeRule(const QString &type, Direction direction) {
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            if (it->direction != direction || (!it->type.isEmpty() && it->type != type)) continue;
            Rule rule = *it;
            if (it->remaining > 0 && --it->remaining == 0) rules.erase(it);
            return rule;
        }
        return std::nullopt;
    }

    void deliver(int id, const RelayJson &frame) {
        const QString type = textOf(frame, "type");
        const QString text = QString::fromStdString(frame.dump());
        const auto rule = takeRule(type, Direction::FromRelay);
        if (!rule) return write(id, text);
        switch (rule->action) {
        case Action::Drop:
            return;
        case Action::Duplicate:
            write(id, text);
            return write(id, text);
        case Action::Delay:
            QTimer::singleShot(rule->delay, q, [this, id, text] { write(id, text); });
            return;
        }
    }

    void write(int id, const QString &text) {
        auto it = connections.find(id);
        if (it != connections.end() && it->second.socket) it->second.socket->sendTextMessage(text);
    }

    void onText(int id, const QString &text) {
        received.push_back(Received{id, text});
        const std::string utf8 = text.toStdString();
        auto frame = RelayJson::parse(utf8, nullptr, false);
        const QString type = frame.is_object() ? textOf(frame, "type") : QString();
        Q_EMIT q->frameReceived(id, type);
        if (!frame.is_object()) return;
        const auto rule = takeRule(type, Direction::ToRelay);
        if (!rule) return handle(id, frame);
        switch (rule->action) {
        case Action::Drop:
            return;
        case Action::Duplicate:
            handle(id, frame);
            return handle(id, frame);
        case Action::Delay:
            QTimer::singleShot(rule->delay, q, [this, id, frame] { handle(id, frame); });
            return;
        }
    }

    // --- frames ------------------------------------------------------------

    void handle(int id, const RelayJson &frame) {
        auto it = connections.find(id);
        if (it == connections.end()) return;
        const QString type = textOf(frame, "type");
        if (type == QLatin1String("register")) return onRegister(id, frame);
        if (type == QLatin1String("link_device_init")) return onLinkInit(id, frame);
        if (type == QLatin1String("link_device_complete")) return onLinkComplete(id, frame);
        if (!it->second.registered) return;
        const Connection &from = it->second;
        if (type == QLatin1String("message")) return onMessage(id, from, frame);
        if (type == QLatin1String("message-edit") || type == QLatin1String("reaction") ||
            type == QLatin1String("delete-message"))
            return onRoomChange(id, from, type, frame);
        if (type == QLatin1String("pin-message")) return fanOut(roomOf(from, textOf(frame, "roomId")), frame, id);
        if (type == QLatin1String("poll-vote")) return onPollVote(from, frame);
        if (type == QLatin1String("delivery-ack")) return onReport("delivery-report", from, frame);
        if (type == QLatin1String("read-ack")) return onReport("read-report", from, frame);
        if (type == QLatin1String("typing")) return onTyping(id, from, frame);
        if (type.startsWith(QLatin1String("call-"))) return sendToAccount(RelayDirectory::digitsOnly(textOf(frame, "to")), frame);
        if (type == QLatin1String("request-sync")) return onRequestSync(id, from, frame);
        if (type == QLatin1String("request-all-statuses")) return onRequestAllStatuses(id, from, frame);
        if (type == QLatin1String("status_update")) return onStatusUpdate(from, frame);
        if (type == QLatin1String("profile_update")) return onProfileUpdate(from, frame);
        if (type == QLatin1String("create-group")) return onCreateGroup(from, frame);
        if (type == QLatin1String("add-group-members")) return onAddMembers(frame);
        if (type == QLatin1String("leave-group")) return onLeaveGroup(from, frame);
        if (type == QLatin1String("device-list")) return onDeviceList(id, frame);
        if (type == QLatin1String("request-prekey-bundle")) return onBundleRequest(id, frame);
        if (type == QLatin1String("publish-prekeys")) return onPublish(id, from, frame);
        if (type == QLatin1String("prekey-count")) return reportCount(id, from, "prekey-count");
        if (type.startsWith(QLatin1String("sync-"))) return toOtherDevices(id, from, frame);
    }

    void refuse(int id, const QString &reason) {
        auto frame = framed("auth-required");
        frame["reason"] = str(reason);
        deliver(id, frame);
    }

    void onRegister(int id, const RelayJson &frame) {
        auto &connection = connections[id];
        const QString phone = RelayDirectory::digitsOnly(textOf(frame, "phone"));
        const QString deviceId = textOf(frame, "deviceId");
        if (phone.isEmpty() || deviceId.isEmpty()) return refuse(id, QStringLiteral("phone and device id required"));

        const QString publicKey = textOf(frame, "publicKey");
        const auto *known = directory.findAccount(phone);
        const QString identity = !publicKey.isEmpty() ? publicKey : known ? known->identityKey : QString();
        const QString signature = textOf(frame, "authSignature");
        bool signatureValid = false;
        if (!signature.isEmpty() && !connection.challenge.isEmpty()) {
            signatureValid = verifier && verifier(identity, connection.challenge, signature);
            if (verifier && !signatureValid) return refuse(id, QStringLiteral("invalid signature"));
        }
        if (requireSignature && !signatureValid) return refuse(id, QStringLiteral("signature required"));

        auto &account = directory.account(phone);
        if (!publicKey.isEmpty()) account.identityKey = publicKey;
        account.name = textOf(frame, "name");
        account.photoUrl = textOf(frame, "profilePhotoUrl");
        account.hideStatus = frame.value("hideStatus", false) == true;
        account.contacts.clear();
        if (auto contacts = frame.find("contacts"); contacts != frame.end() && contacts->is_array())
            for (const auto &contact : *contacts)
                if (contact.is_string()) account.contacts.append(QString::fromStdString(contact.get<std::string>()));
        directory.device(phone, deviceId);

        const bool firstTime = !connection.registered;
        connection.phone = phone;
        connection.deviceId = deviceId;
        connection.registered = true;
        if (issueDeviceTokens && frame.value("supportsDeviceToken", false) == true && !connection.tokenIssued) {
            connection.tokenIssued = true;
            auto token = framed("device-token");
            token["token"] = str(QUuid::createUuid().toString(QUuid::WithoutBraces));
            deliver(id, token);
        }
        Q_EMIT q->deviceRegistered(phone, deviceId);
        if (firstTime) announceStatus(phone, true);
    }

    QString roomOf(const Connection &from, const QString &room) const {
        if (room.startsWith(QLatin1String("group_")) || room.contains(QLatin1Char('_'))) return room;
        return RelayDirectory::serverRoomId(from.phone, room);
    }

    // To every registered device of the room's accounts but the sending one.
    void fanOut(const QString &room, const RelayJson &frame, int exceptConnection) {
        for (const auto &phone : directory.participants(room))
            for (int target : connectionsOf(phone))
                if (target != exceptConnection) deliver(target, frame);
    }

    void sendToAccount(const QString &phone, const RelayJson &frame) {
        for (int target : connectionsOf(phone)) deliver(target, frame);
    }

    void toOtherDevices(int id, const Connection &from, const RelayJson &frame) {
        for (int target : connectionsOf(from.phone))
            if (target != id) deliver(target, frame);
    }

    void onMessage(int id, const Connection &from, const RelayJson &frame) {
        const QString to = textOf(frame, "to");
        if (to.isEmpty()) return;
        const QString room = roomOf(from, to);
        const qint64 seq = directory.nextSeq(room);
        RelayJson out = frame;
        out["seq"] = seq;
        out["roomId"] = str(room);
        const qint64 timestamp = numberOf(frame, "timestamp").value_or(Clock::system()->nowMs());
        if (!out.contains("timestamp")) out["timestamp"] = timestamp;
        directory.append(room, RelayDirectory::Entry{seq, timestamp, out});
        if (auto poll = frame.find("pollData"); poll != frame.end() && poll->is_object())
            directory.rememberPoll(textOf(frame, "messageId"), room, *poll);
        fanOut(room, out, id);
        auto ack = framed("ack");
        ack["id"] = frame.value("messageId", RelayJson());
        ack["seq"] = seq;
        ack["roomId"] = str(room);
        deliver(id, ack);
    }

    void onRoomChange(int id, const Connection &from, const QString &type, const RelayJson &frame) {
        const QString room = roomOf(from, textOf(frame, "roomId"));
        if (room.isEmpty()) return;
        const qint64 seq = directory.nextSeq(room);
        RelayJson out = frame;
        out["roomId"] = str(room);
        out["seq"] = seq;
        if (type == QLatin1String("delete-message"))
            directory.append(room, RelayDirectory::Entry{seq, Clock::system()->nowMs(), out});
        fanOut(room, out, id);
        if (type == QLatin1String("delete-message")) return;
        auto ack = framed(type == QLatin1String("reaction") ? "ack-reaction" : "ack-edit");
        ack["messageId"] = frame.value("messageId", RelayJson());
        ack["seq"] = seq;
        deliver(id, ack);
    }

    void onPollVote(const Connection &from, const RelayJson &frame) {
        const QString messageId = textOf(frame, "messageId");
        auto voted = directory.vote(messageId, from.phone, textOf(frame, "optionId"));
        if (!voted) return;
        auto update = framed("poll-update");
        update["messageId"] = str(messageId);
        update["pollData"] = voted->second;
        update["seq"] = directory.nextSeq(voted->first);
        fanOut(voted->first, update, -1);
    }

    void onReport(const char *type, const Connection &from, const RelayJson &frame) {
        auto report = framed(type);
        report["messageId"] = frame.value("messageId", RelayJson());
        report["from"] = str(from.phone);
        if (frame.contains("roomId")) report["roomId"] = frame["roomId"];
        sendToAccount(RelayDirectory::digitsOnly(textOf(frame, "to")), report);
    }

    void onTyping(int id, const Connection &from, const RelayJson &frame) {
        const QString to = textOf(frame, "to");
        auto out = framed("typing");
        out["from"] = frame.value("from", RelayJson());
        if (to.startsWith(QLatin1String("group_"))) {
            out["roomId"] = str(to);
            out["isTyping"] = frame.value("isTyping", false);
            return fanOut(to, out, id);
        }
        out["isTyping"] = frame.value("isTyping", false);
        (void)from;
        sendToAccount(RelayDirectory::digitsOnly(to), out);
    }

    void onRequestSync(int id, const Connection &from, const RelayJson &frame) {
        const qint64 since = numberOf(frame, "since").value_or(0);
        const auto lastSeq = frame.find("lastSeq");
        RelayJson messages = RelayJson::array();
        for (const auto &room : directory.roomsOf(from.phone)) {
            std::optional<qint64> after;
            if (lastSeq != frame.end() && lastSeq->is_object()) after = numberOf(*lastSeq, str(room).c_str());
            for (auto &entry : directory.history(room, after, since)) messages.push_back(std::move(entry));
        }
        if (!messages.empty()) {
            auto batch = framed("batch");
            batch["messages"] = std::move(messages);
            deliver(id, batch);
        }
        deliver(id, framed("sync-done"));
    }

    bool isOnlineAccount(const QString &phone) const {
        const auto *account = directory.findAccount(phone);
        return account && !account->hideStatus && !connectionsOf(phone).isEmpty();
    }

    void onRequestAllStatuses(int id, const Connection &from, const RelayJson &frame) {
        auto &account = directory.account(from.phone);
        account.hideStatus = frame.value("isOnline", true) != true;
        for (const auto &contact : account.contacts) {
            if (contact.startsWith(QLatin1String("group_"))) continue;
            auto status = framed("user-status");
            status["from"] = str(contact);
            status["isOnline"] = isOnlineAccount(contact);
            deliver(id, status);
        }
    }

    void announceStatus(const QString &phone, bool online) {
        const auto *account = directory.findAccount(phone);
        if (!account || account->hideStatus) return;
        auto status = framed("user-status");
        status["from"] = str(phone);
        status["isOnline"] = online;
        toWatchersOf(phone, status);
    }

    // To every connection whose account keeps `phone` among its contacts.
    void toWatchersOf(const QString &phone, const RelayJson &frame) {
        for (const auto &[target, connection] : connections) {
            if (!connection.registered || connection.phone == phone) continue;
            const auto *watcher = directory.findAccount(connection.phone);
            if (watcher && watcher->contacts.contains(phone)) deliver(target, frame);
        }
    }

    void onStatusUpdate(const Connection &from, const RelayJson &frame) {
        directory.account(from.phone).hideStatus = frame.value("hideStatus", false) == true;
        announceStatus(from.phone, !directory.account(from.phone).hideStatus);
    }

    void onProfileUpdate(const Connection &from, const RelayJson &frame) {
        auto &account = directory.account(from.phone);
        account.name = textOf(frame, "name");
        if (frame.contains("profilePhotoUrl")) account.photoUrl = textOf(frame, "profilePhotoUrl");
        auto profile = RelayJson::object();
        profile["phone"] = str(from.phone);
        profile["name"] = str(account.name);
        profile["photoURL"] = str(account.photoUrl);
        profile["publicKey"] = str(account.identityKey);
        auto update = framed("contact_update");
        update["profile"] = profile;
        toWatchersOf(from.phone, update);
    }

    void toGroup(const QString &groupId, const RelayJson &frame) {
        if (const auto *group = directory.findGroup(groupId))
            for (const auto &member : group->members) sendToAccount(member, frame);
    }

    void onCreateGroup(const Connection &from, const RelayJson &frame) {
        QStringList members{from.phone};
        if (auto list = frame.find("members"); list != frame.end() && list->is_array())
            for (const auto &member : *list)
                if (member.is_string()) members.append(QString::fromStdString(member.get<std::string>()));
        const QString id = directory.createGroup(textOf(frame, "name"), members);
        auto created = framed("group-created");
        created["room"] = directory.groupRoom(id);
        toGroup(id, created);
    }

    void onAddMembers(const RelayJson &frame) {
        const QString groupId = textOf(frame, "groupId");
        if (!directory.findGroup(groupId)) return;
        QStringList members;
        if (auto list = frame.find("members"); list != frame.end() && list->is_array())
            for (const auto &member : *list)
                if (member.is_string()) members.append(QString::fromStdString(member.get<std::string>()));
        directory.addMembers(groupId, members);
        auto updated = framed("group-members-updated");
        updated["room"] = directory.groupRoom(groupId);
        toGroup(groupId, updated);
    }

    void onLeaveGroup(const Connection &from, const RelayJson &frame) {
        const QString groupId = textOf(frame, "groupId");
        if (!directory.findGroup(groupId)) return;
        auto left = framed("user-left-group");
        left["groupId"] = str(groupId);
        left["phone"] = str(from.phone);
        toGroup(groupId, left);
        directory.removeMember(groupId, from.phone);
    }

    void onDeviceList(int id, const RelayJson &frame) {
        const QString phone = RelayDirectory::digitsOnly(textOf(frame, "phone"));
        auto answer = framed("device-list");
        answer["phone"] = str(phone);
        RelayJson devices = RelayJson::array();
        for (const auto &device : directory.devicesWithPrekeys(phone)) devices.push_back(str(device));
        answer["devices"] = devices;
        deliver(id, answer);
    }

    void onBundleRequest(int id, const RelayJson &frame) {
        const QString phone = RelayDirectory::digitsOnly(textOf(frame, "phone"));
        const QString deviceId = textOf(frame, "deviceId");
        auto answer = framed("prekey-bundle");
        answer["phone"] = str(phone);
        answer["deviceId"] = str(deviceId);
        if (auto bundle = directory.takeBundle(phone, deviceId)) answer["bundle"] = *bundle;
        deliver(id, answer);
    }

    void onPublish(int id, const Connection &from, const RelayJson &frame) {
        directory.publish(from.phone, from.deviceId, frame);
        reportCount(id, from, "prekeys-accepted");
    }

    void reportCount(int id, const Connection &from, const char *type) {
        auto answer = framed(type);
        answer["remaining"] = directory.remainingPrekeys(from.phone, from.deviceId);
        deliver(id, answer);
    }

    void onLinkInit(int id, const RelayJson &frame) {
        const QString sessionId = textOf(frame, "sessionId");
        if (sessionId.isEmpty()) return;
        auto &session = linkSessions[sessionId];
        session.connectionId = id;
        session.expiry = std::make_unique<QTimer>();
        session.expiry->setSingleShot(true);
        QObject::connect(session.expiry.get(), &QTimer::timeout, q, [this, sessionId] { expire(sessionId); });
        session.expiry->start(linkExpiry);
    }

    void onLinkComplete(int id, const RelayJson &frame) {
        const QString sessionId = textOf(frame, "sessionId");
        auto session = linkSessions.find(sessionId);
        if (session == linkSessions.end()) {
            auto expired = framed("link_device_expired");
            expired["sessionId"] = str(sessionId);
            return deliver(id, expired);
        }
        auto complete = framed("link_device_complete");
        complete["encryptedPayload"] = frame.value("encryptedPayload", RelayJson());
        complete["senderEphemeralPublicKey"] = frame.value("senderEphemeralPublicKey", RelayJson());
        deliver(session->second.connectionId, complete);
    }

    void expire(const QString &sessionId) {
        auto session = linkSessions.find(sessionId);
        if (session == linkSessions.end()) return;
        const int target = session->second.connectionId;
        // The timer may be the one firing this call: let it finish first.
        session->second.expiry.release()->deleteLater();
        linkSessions.erase(session);
        deliver(target, framed("link_device_expired"));
    }
};

RelayServer::RelayServer(QObject *parent) : QObject(parent), m_impl(std::make_unique<Impl>(this)) {
    connect(&m_impl->server, &QWebSocketServer::newConnection, this, [this] { m_impl->accept(); });
}

RelayServer::~RelayServer() {
    m_impl->server.close();
    for (auto &[id, connection] : m_impl->connections) {
        (void)id;
        if (connection.socket) {
            connection.socket->disconnect(this);
            connection.socket->abort();
        }
    }
}

bool RelayServer::listen() {
    if (!m_impl->server.listen(QHostAddress::LocalHost, m_impl->port)) return false;
    m_impl->port = m_impl->server.serverPort();
    return true;
}

quint16 RelayServer::port() const {
    return m_impl->port;
}

QUrl RelayServer::url() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=4&transport=websocket").arg(m_impl->port));
}

void RelayServer::setSendChallenge(bool send) {
    m_impl->sendChallenge = send;
}

void RelayServer::setChallengeDelay(std::chrono::milliseconds delay) {
    m_impl->challengeDelay = delay;
}

void RelayServer::setFixedChallenge(std::optional<QString> challenge) {
    m_impl->fixedChallenge = std::move(challenge);
}

void RelayServer::setSignatureVerifier(SignatureVerifier verifier) {
    m_impl->verifier = std::move(verifier);
}

void RelayServer::setRequireSignature(bool require) {
    m_impl->requireSignature = require;
}

void RelayServer::setIssueDeviceTokens(bool issue) {
    m_impl->issueDeviceTokens = issue;
}

void RelayServer::dropFrames(const QString &type, Direction direction, int count) {
    m_impl->rules.push_back({type, direction, Impl::Action::Drop, {}, count});
}

void RelayServer::duplicateFrames(const QString &type, Direction direction, int count) {
    m_impl->rules.push_back({type, direction, Impl::Action::Duplicate, {}, count});
}

void RelayServer::delayFrames(const QString &type, Direction direction, std::chrono::milliseconds delay, int count) {
    m_impl->rules.push_back({type, direction, Impl::Action::Delay, delay, count});
}

void RelayServer::clearScript() {
    m_impl->rules.clear();
}

void RelayServer::setRefuseConnections(bool refuse) {
    if (refuse) {
        m_impl->server.close();
    } else if (!m_impl->server.isListening()) {
        listen();
    }
}

void RelayServer::disconnectAll() {
    for (int id : connectionIds())
        if (auto socket = m_impl->connections[id].socket) socket->abort();
}

void RelayServer::disconnectDevice(const QString &phone, const QString &deviceId) {
    for (int id : connectionsOf(phone)) {
        auto &connection = m_impl->connections[id];
        if (connection.deviceId == deviceId && connection.socket) connection.socket->abort();
    }
}

void RelayServer::setLinkExpiry(std::chrono::milliseconds expiry) {
    m_impl->linkExpiry = expiry;
}

void RelayServer::expireLinkSession(const QString &sessionId) {
    m_impl->expire(sessionId);
}

QStringList RelayServer::linkSessions() const {
    QStringList ids;
    for (const auto &[id, session] : m_impl->linkSessions) {
        (void)session;
        ids.append(id);
    }
    return ids;
}

void RelayServer::sendToConnection(int connectionId, const RelayJson &frame) {
    m_impl->deliver(connectionId, frame);
}

void RelayServer::sendRawText(int connectionId, const QString &text) {
    m_impl->write(connectionId, text);
}

void RelayServer::sendBinary(int connectionId, const QByteArray &data) {
    auto it = m_impl->connections.find(connectionId);
    if (it != m_impl->connections.end() && it->second.socket) it->second.socket->sendBinaryMessage(data);
}

void RelayServer::sendToAccount(const QString &phone, const RelayJson &frame) {
    m_impl->sendToAccount(RelayDirectory::digitsOnly(phone), frame);
}

void RelayServer::setGroup(const QString &groupId, const QString &name, const QStringList &members) {
    RelayDirectory::Group group{name, QString(), {}};
    for (const auto &member : members) group.members.append(RelayDirectory::digitsOnly(member));
    m_impl->directory.setGroup(groupId, group);
}

RelayDirectory &RelayServer::directory() {
    return m_impl->directory;
}

const std::vector<RelayServer::Received> &RelayServer::received() const {
    return m_impl->received;
}

std::vector<RelayJson> RelayServer::receivedOfType(const QString &type) const {
    std::vector<RelayJson> frames;
    for (const auto &entry : m_impl->received) {
        auto frame = RelayJson::parse(entry.text.toStdString(), nullptr, false);
        if (frame.is_object() && textOf(frame, "type") == type) frames.push_back(std::move(frame));
    }
    return frames;
}

bool RelayServer::waitForReceived(const QString &type, int count) {
    return waitUntil([&] { return static_cast<int>(receivedOfType(type).size()) >= count; });
}

QString RelayServer::challengeOf(int connectionId) const {
    auto it = m_impl->connections.find(connectionId);
    return it == m_impl->connections.end() ? QString() : it->second.challenge;
}

QList<int> RelayServer::connectionIds() const {
    QList<int> ids;
    for (const auto &[id, connection] : m_impl->connections) {
        (void)connection;
        ids.append(id);
    }
    return ids;
}

QList<int> RelayServer::connectionsOf(const QString &phone) const {
    return m_impl->connectionsOf(RelayDirectory::digitsOnly(phone));
}

bool RelayServer::isOnline(const QString &phone, const QString &deviceId) const {
    for (int id : connectionsOf(phone))
        if (m_impl->connections.at(id).deviceId == deviceId) return true;
    return false;
}

int RelayServer::acceptedConnections() const {
    return m_impl->accepted;
}

} // namespace velorin::test
