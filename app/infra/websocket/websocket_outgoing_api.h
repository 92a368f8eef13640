#pragma once

#include "models/event_data.h"
#include "models/location_data.h"
#include "models/poll_data.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class PendingDelivery;

// The fields of one outgoing chat message. Which texts are ciphertexts is
// the sender's business; this only writes them.
struct OutgoingMessage {
    QString messageId;
    QString text;
    QString to;
    std::optional<QString> imageUrl;
    std::optional<QString> videoUrl;
    std::optional<QString> audioUrl;
    std::optional<QString> gifUrl;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;
    std::optional<QList<double>> audioSamples;
    std::optional<PollData> pollData;
    std::optional<EventData> eventData;
    std::optional<LocationData> locationData;
    // Sealed forms take the place of the plain payloads when given.
    std::optional<QString> sealedEventData;
    std::optional<QString> sealedLocationData;
    bool isEncrypted = false;
    std::optional<QString> replyToId;
    // Device address to the content key sealed for that device.
    QMap<QString, QString> contentKeys;
};

// Builds every application frame the client sends, with its keys in the order
// the server and the peers expect, and writes it through the connection's
// single writer. Built for one connection: it carries the own phone of that
// connection. Methods that answer bool report whether the frame reached the
// socket; repeating a frame that did not is the caller's business.
class WebSocketOutgoingApi {
public:
    using SendFunction = std::function<bool(const QString &frameText)>;
    using DeviceIdGetter = std::function<std::optional<QString>()>;

    // Delivery acknowledgements that do not reach the socket go to
    // `undelivered`.
    WebSocketOutgoingApi(SendFunction send, QString ownPhone, DeviceIdGetter deviceId,
                         std::shared_ptr<PendingDelivery> undelivered);

    bool sendMessage(const OutgoingMessage &message);
    void sendReadConfirmation(const QString &messageId, const QString &to);
    // One that does not reach the socket is kept for the next flush.
    void sendDeliveryConfirmation(const QString &messageId, const QString &to);
    bool sendVoteRequest(const QString &messageId, const QString &optionId, const QString &roomId);
    bool sendPinRequest(bool isPinned, const QString &messageId, const QString &roomId);
    bool sendDeleteRequest(const QString &messageId, const QString &roomId);
    // Edits always travel sealed.
    bool sendEditRequest(const QString &messageId, const QString &newText, const QString &roomId);
    bool sendReaction(const QString &emoji, const QString &messageId, const QString &roomId);

    void requestAllStatuses(bool isOnline);
    // `lastSeq`: server room id to the last sequence number seen; `since` in
    // ms since the epoch.
    void requestSync(const QMap<QString, qint64> &lastSeq, qint64 since);

    bool sendLeaveGroup(const QString &groupId);
    bool sendAddGroupMembers(const QString &groupId, const QStringList &members);
    bool sendGroupUpdate(const QString &groupId, const QString &name, const std::optional<QString> &profilePhotoUrl);
    bool sendCreateGroup(const QStringList &members, const QString &name);
    void updatePrivacyStatus(bool statusSharingEnabled);
    void sendProfileUpdate(const QString &name, const std::optional<QString> &profilePhotoUrl);
    bool sendContactDelete(const QString &phone);
    void sendTypingStatus(bool isTyping, const QString &to);

    void sendCallOffer(const QString &to, bool video, const QString &sdp);
    void sendCallAnswer(const QString &to, const QString &sdp);
    void sendIceCandidate(const QString &candidate, std::optional<int> sdpMLineIndex,
                          const std::optional<QString> &sdpMid, const QString &to);
    void sendCallEnd(const QString &to);

    // A "sync-data" frame carrying this device's id and the caller's entries;
    // a caller's "type" replaces "sync-data" in first place.
    void sendSyncData(nlohmann::ordered_json entries);
    // The frame `sendSyncData` sends, for a caller that puts a large one into
    // text off the UI thread and hands that text to `sendText`.
    nlohmann::ordered_json syncDataFrame(nlohmann::ordered_json entries) const;
    bool sendText(const QString &frameText);

private:
    bool send(const nlohmann::ordered_json &frame);
    QString own() const;
    // A group id, an id holding "_" and the empty text as they are; a
    // partner phone becomes the chat's server room id.
    QString serverRoomId(const QString &roomId) const;

    SendFunction m_send;
    QString m_ownPhone;
    DeviceIdGetter m_deviceId;
    std::shared_ptr<PendingDelivery> m_undelivered;
};

} // namespace velorin
