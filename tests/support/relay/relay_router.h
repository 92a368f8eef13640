#pragma once

#include "support/relay/relay_frames.h"

namespace velorin::test {

class RelayConnections;

// Routes the frames of registered devices to the accounts they are meant
// for: chat frames to every device of the room with per-room sequence
// numbers and an acknowledgement to the sender, reports, typing, calls,
// groups, history on request, and device sync frames to the sender's other
// devices.
class RelayRouter : public RelayFrameHandler {
public:
    RelayRouter(RelayConnections &connections, RelayDirectory &directory);

    bool handle(int connectionId, const RelayConnection &from, const QString &type, const RelayJson &frame) override;

    // While set, a "sync-key-request" is also answered by the relay itself
    // with the account's registered identity key, in the name of the
    // account's other device: the phone's part in a test without one.
    // `publicKey` replaces the registered key: a phone of another identity.
    void setAnswerSyncKeyRequests(bool answer, std::optional<QString> publicKey) {
        m_answerSyncKeyRequests = answer;
        m_answerKey = std::move(publicKey);
    }

    void setStampCallSender(bool stamp) { m_stampCallSender = stamp; }

private:
    // A room named by the sender: a group or server room as it is, a phone as
    // the chat of the two accounts.
    QString roomOf(const RelayConnection &from, const QString &room) const;
    bool isParticipant(const RelayConnection &from, const QString &room) const;
    // To every registered device of the room's accounts but the sending one.
    void fanOut(const QString &room, const RelayJson &frame, int exceptConnection);
    void toOtherDevices(int connectionId, const RelayConnection &from, const RelayJson &frame);
    void answerSyncKeyRequest(int connectionId, const RelayConnection &from);
    void toGroup(const QString &groupId, const RelayJson &frame);

    void onMessage(int connectionId, const RelayConnection &from, const RelayJson &frame);
    void onRoomChange(int connectionId, const RelayConnection &from, const QString &type, const RelayJson &frame);
    void onPin(int connectionId, const RelayConnection &from, const RelayJson &frame);
    void onPollVote(const RelayConnection &from, const RelayJson &frame);
    void onReport(const char *type, const RelayConnection &from, const RelayJson &frame);
    void onTyping(int connectionId, const RelayJson &frame);
    void onCall(const RelayConnection &from, const RelayJson &frame);
    void onRequestSync(int connectionId, const RelayConnection &from, const RelayJson &frame);
    void onCreateGroup(const RelayConnection &from, const RelayJson &frame);
    void onAddMembers(const RelayConnection &from, const RelayJson &frame);
    void onGroupUpdate(const RelayConnection &from, const RelayJson &frame);
    void onLeaveGroup(const RelayConnection &from, const RelayJson &frame);

    RelayConnections &m_connections;
    RelayDirectory &m_directory;
    bool m_answerSyncKeyRequests = false;
    bool m_stampCallSender = true;
    std::optional<QString> m_answerKey;
};

} // namespace velorin::test
