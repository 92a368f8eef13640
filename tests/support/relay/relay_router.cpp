#include "support/relay/relay_router.h"

#include "core/utils/clock.h"
#include "support/relay/relay_connections.h"

namespace velorin::test {

RelayRouter::RelayRouter(RelayConnections &connections, RelayDirectory &directory)
    : m_connections(connections), m_directory(directory) {}

bool RelayRouter::handle(int connectionId, const RelayConnection &from, const QString &type,
                         const RelayJson &frame) {
    if (type == QLatin1String("message")) {
        onMessage(connectionId, from, frame);
    } else if (type == QLatin1String("message-edit") || type == QLatin1String("reaction") ||
               type == QLatin1String("delete-message")) {
        onRoomChange(connectionId, from, type, frame);
    } else if (type == QLatin1String("pin-message")) {
        onPin(connectionId, from, frame);
    } else if (type == QLatin1String("poll-vote")) {
        onPollVote(from, frame);
    } else if (type == QLatin1String("delivery-ack")) {
        onReport("delivery-report", from, frame);
    } else if (type == QLatin1String("read-ack")) {
        onReport("read-report", from, frame);
    } else if (type == QLatin1String("typing")) {
        onTyping(connectionId, frame);
    } else if (type.startsWith(QLatin1String("call-"))) {
        onCall(from, frame);
    } else if (type == QLatin1String("request-sync")) {
        onRequestSync(connectionId, from, frame);
    } else if (type == QLatin1String("create-group")) {
        onCreateGroup(from, frame);
    } else if (type == QLatin1String("add-group-members")) {
        onAddMembers(from, frame);
    } else if (type == QLatin1String("group_update")) {
        onGroupUpdate(from, frame);
    } else if (type == QLatin1String("leave-group")) {
        onLeaveGroup(from, frame);
    } else if (type.startsWith(QLatin1String("sync-"))) {
        toOtherDevices(connectionId, from, frame);
        if (m_answerSyncKeyRequests && type == QLatin1String("sync-key-request"))
            answerSyncKeyRequest(connectionId, from);
    } else {
        return false;
    }
    return true;
}

QString RelayRouter::roomOf(const RelayConnection &from, const QString &room) const {
    if (room.startsWith(QLatin1String("group_")) || room.contains(QLatin1Char('_'))) return room;
    return RelayDirectory::serverRoomId(from.phone, room);
}

void RelayRouter::fanOut(const QString &room, const RelayJson &frame, int exceptConnection) {
    for (const auto &phone : m_directory.participants(room))
        for (int target : m_connections.of(phone))
            if (target != exceptConnection) m_connections.deliver(target, frame);
}

void RelayRouter::toOtherDevices(int connectionId, const RelayConnection &from, const RelayJson &frame) {
    for (int target : m_connections.of(from.phone))
        if (target != connectionId) m_connections.deliver(target, frame);
}

void RelayRouter::answerSyncKeyRequest(int connectionId, const RelayConnection &from) {
    auto response = framed("sync-key-response");
    for (int other : m_connections.of(from.phone)) {
        if (other == connectionId) continue;
        response["deviceId"] = toStd(m_connections.find(other)->deviceId);
        break;
    }
    const auto *account = m_directory.findAccount(from.phone);
    response["publicKey"] = toStd(m_answerKey.value_or(account ? account->identityKey : QString()));
    m_connections.deliver(connectionId, response);
}

void RelayRouter::toGroup(const QString &groupId, const RelayJson &frame) {
    if (const auto *group = m_directory.findGroup(groupId))
        for (const auto &member : group->members) m_connections.sendToAccount(member, frame);
}

void RelayRouter::onMessage(int connectionId, const RelayConnection &from, const RelayJson &frame) {
    const QString to = textOf(frame, "to");
    if (to.isEmpty()) return;
    const QString room = roomOf(from, to);
    const qint64 seq = m_directory.nextSeq(room);
    RelayJson out = frame;
    out["seq"] = seq;
    out["roomId"] = toStd(room);
    const qint64 timestamp = numberOf(frame, "timestamp").value_or(Clock::system()->nowMs());
    if (!out.contains("timestamp")) out["timestamp"] = timestamp;
    m_directory.append(room, RelayDirectory::Entry{seq, timestamp, out});
    if (auto poll = frame.find("pollData"); poll != frame.end() && poll->is_object())
        m_directory.rememberPoll(textOf(frame, "messageId"), room, *poll);
    fanOut(room, out, connectionId);
    auto ack = framed("ack");
    ack["id"] = frame.value("messageId", RelayJson());
    ack["seq"] = seq;
    ack["roomId"] = toStd(room);
    m_connections.deliver(connectionId, ack);
}

bool RelayRouter::isParticipant(const RelayConnection &from, const QString &room) const {
    return !room.isEmpty() && m_directory.participants(room).contains(from.phone);
}

// Only an edit's, a reaction's and a deletion's own room hears of them, and
// "from" is the registered account that sent the frame, never what the frame
// claims: the receiving devices check the author against it. Deletions stay
// in the room's history; edits and reactions do not, because a history batch
// takes every entry that is not a deletion for a message.
void RelayRouter::onRoomChange(int connectionId, const RelayConnection &from, const QString &type,
                               const RelayJson &frame) {
    const QString room = roomOf(from, textOf(frame, "roomId"));
    if (!isParticipant(from, room)) return;
    const qint64 seq = m_directory.nextSeq(room);
    RelayJson out = frame;
    out["roomId"] = toStd(room);
    out["seq"] = seq;
    out["from"] = toStd(from.phone);
    if (type == QLatin1String("delete-message"))
        m_directory.append(room, RelayDirectory::Entry{seq, Clock::system()->nowMs(), out});
    fanOut(room, out, connectionId);
    if (type == QLatin1String("delete-message")) return;
    auto ack = framed(type == QLatin1String("reaction") ? "ack-reaction" : "ack-edit");
    ack["messageId"] = frame.value("messageId", RelayJson());
    ack["seq"] = seq;
    m_connections.deliver(connectionId, ack);
}

// Pins carry no sequence number: the receiving devices record none for them.
void RelayRouter::onPin(int connectionId, const RelayConnection &from, const RelayJson &frame) {
    const QString room = roomOf(from, textOf(frame, "roomId"));
    if (!isParticipant(from, room)) return;
    RelayJson out = frame;
    out["roomId"] = toStd(room);
    out["from"] = toStd(from.phone);
    fanOut(room, out, connectionId);
}

// The whole poll goes to every device of the room, the voter's sending
// device too: the voter's own copy changes only through this update.
void RelayRouter::onPollVote(const RelayConnection &from, const RelayJson &frame) {
    const QString messageId = textOf(frame, "messageId");
    const auto room = m_directory.pollRoom(messageId);
    if (!room || !isParticipant(from, *room)) return;
    auto poll = m_directory.vote(messageId, from.phone, textOf(frame, "optionId"));
    if (!poll) return;
    auto update = framed("poll-update");
    update["messageId"] = toStd(messageId);
    update["pollData"] = *poll;
    update["roomId"] = toStd(*room);
    update["seq"] = m_directory.nextSeq(*room);
    fanOut(*room, update, -1);
}

void RelayRouter::onReport(const char *type, const RelayConnection &from, const RelayJson &frame) {
    auto report = framed(type);
    report["messageId"] = frame.value("messageId", RelayJson());
    report["from"] = toStd(from.phone);
    if (frame.contains("roomId")) report["roomId"] = frame["roomId"];
    m_connections.sendToAccount(RelayDirectory::digitsOnly(textOf(frame, "to")), report);
}

void RelayRouter::onCall(const RelayConnection &from, const RelayJson &frame) {
    RelayJson relayed = frame;
    // The server, not the sending client, says who a call frame is from.
    if (m_stampCallSender) relayed["from"] = toStd(from.phone);
    m_connections.sendToAccount(RelayDirectory::digitsOnly(textOf(frame, "to")), relayed);
}

void RelayRouter::onTyping(int connectionId, const RelayJson &frame) {
    const QString to = textOf(frame, "to");
    auto out = framed("typing");
    out["from"] = frame.value("from", RelayJson());
    if (to.startsWith(QLatin1String("group_"))) {
        out["roomId"] = toStd(to);
        out["isTyping"] = frame.value("isTyping", false);
        return fanOut(to, out, connectionId);
    }
    out["isTyping"] = frame.value("isTyping", false);
    m_connections.sendToAccount(RelayDirectory::digitsOnly(to), out);
}

// History is served as one "batch" and closed with "sync-done". The devices
// send no "delivery-ack" for the messages of a batch, so the relay sends their
// senders no "delivery-report" for them either: a message that first reaches
// its partner through history stays at "sent" on the sender's side until the
// partner reads it. Served history is kept, not consumed: every device of the
// account can ask for the same stretch again.
void RelayRouter::onRequestSync(int connectionId, const RelayConnection &from, const RelayJson &frame) {
    const qint64 since = numberOf(frame, "since").value_or(0);
    const auto lastSeq = frame.find("lastSeq");
    RelayJson messages = RelayJson::array();
    for (const auto &room : m_directory.roomsOf(from.phone)) {
        std::optional<qint64> after;
        if (lastSeq != frame.end() && lastSeq->is_object()) after = numberOf(*lastSeq, toStd(room).c_str());
        for (auto &entry : m_directory.history(room, after, since)) messages.push_back(std::move(entry));
    }
    if (!messages.empty()) {
        auto batch = framed("batch");
        batch["messages"] = std::move(messages);
        m_connections.deliver(connectionId, batch);
    }
    m_connections.deliver(connectionId, framed("sync-done"));
}

void RelayRouter::onCreateGroup(const RelayConnection &from, const RelayJson &frame) {
    QStringList members{from.phone};
    members += textsOf(frame, "members");
    const QString id = m_directory.createGroup(textOf(frame, "name"), members);
    auto created = framed("group-created");
    created["room"] = m_directory.groupRoom(id);
    toGroup(id, created);
}

// Only a member can add others to a group.
void RelayRouter::onAddMembers(const RelayConnection &from, const RelayJson &frame) {
    const QString groupId = textOf(frame, "groupId");
    const auto *group = m_directory.findGroup(groupId);
    if (!group || !group->members.contains(from.phone)) return;
    m_directory.addMembers(groupId, textsOf(frame, "members"));
    auto updated = framed("group-members-updated");
    updated["room"] = m_directory.groupRoom(groupId);
    toGroup(groupId, updated);
}

// A member renames the group or gives it a photo; every member hears the
// group as it is now. A frame without a photo keeps the one it had.
void RelayRouter::onGroupUpdate(const RelayConnection &from, const RelayJson &frame) {
    const QString groupId = textOf(frame, "groupId");
    const auto *found = m_directory.findGroup(groupId);
    if (!found || !found->members.contains(from.phone)) return;
    RelayDirectory::Group group = *found;
    if (const QString name = textOf(frame, "name"); !name.isEmpty()) group.name = name;
    if (const QString photo = textOf(frame, "profilePhotoUrl"); !photo.isEmpty()) group.photoUrl = photo;
    m_directory.setGroup(groupId, group);
    auto updated = framed("group-members-updated");
    updated["room"] = m_directory.groupRoom(groupId);
    toGroup(groupId, updated);
}

// The registered account leaves, whatever "phone" the frame names.
void RelayRouter::onLeaveGroup(const RelayConnection &from, const RelayJson &frame) {
    const QString groupId = textOf(frame, "groupId");
    const auto *group = m_directory.findGroup(groupId);
    if (!group || !group->members.contains(from.phone)) return;
    auto left = framed("user-left-group");
    left["groupId"] = toStd(groupId);
    left["phone"] = toStd(from.phone);
    toGroup(groupId, left);
    m_directory.removeMember(groupId, from.phone);
}

} // namespace velorin::test
