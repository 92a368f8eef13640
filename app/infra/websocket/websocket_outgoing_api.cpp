/*
 * Turns each client action into one JSON frame: the type first, then the fields, then the text,
 * which goes to the connection's send function. Every frame leaves through `sendText`, and false
 * from there means that the function is missing or did not get the frame out. ordered_json keeps
 * keys in the order of their first assignment, so the order of the lines in a method is the order
 * on the wire. Phone numbers are cleaned before they are written. Only a delivery acknowledgement
 * that fails is kept here, in the shared pending set.
 */
#include "infra/websocket/websocket_outgoing_api.h"

#include "core/phone_utils.h"
#include "core/utils/real_text.h"
#include "models/message.h"
#include "models/pending_delivery.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString &text) {
    return text.toStdString();
}

// A missing value becomes JSON null, so the key stays in the frame; a text that is present but
// empty stays an empty string.
Json textOrNull(const std::optional<QString> &text) {
    return text ? Json(utf8(*text)) : Json();
}

// `type` is assigned before anything else and therefore leads the frame.
Json frameOf(const char *type) {
    Json frame = Json::object();
    frame["type"] = type;
    return frame;
}

// The samples travel as one comma-separated string, not as a JSON array. No list gives null, an
// empty list the empty string.
Json samplesText(const std::optional<QList<double>> &samples) {
    if (!samples) return Json();
    QStringList parts;
    parts.reserve(samples->size());
    for (double sample : *samples) parts.append(shortestRealText(sample));
    return utf8(parts.join(QLatin1Char(',')));
}

// The sealed text wins over the plain payload.
template <typename Payload>
Json payloadOrSealed(const std::optional<QString> &sealed, const std::optional<Payload> &payload) {
    // The optional decides, not its content: a sealed text that is empty still replaces the
    // payload.
    if (sealed) return utf8(*sealed);
    if (payload) return payload->toJson();
    return Json();
}

} // namespace

WebSocketOutgoingApi::WebSocketOutgoingApi(SendFunction send, QString ownPhone, DeviceIdGetter deviceId,
                                           std::shared_ptr<PendingDelivery> undelivered)
    : m_send(std::move(send)),
      m_ownPhone(std::move(ownPhone)),
      m_deviceId(std::move(deviceId)),
      m_undelivered(std::move(undelivered)) {}

bool WebSocketOutgoingApi::send(const Json &frame) {
    return sendText(QString::fromStdString(frame.dump()));
}

// Cleaned at each use, since the constructor stores the number as the caller gave it.
QString WebSocketOutgoingApi::own() const {
    return cleanPhoneOrRoomId(m_ownPhone);
}

QString WebSocketOutgoingApi::serverRoomId(const QString &roomId) const {
    return Message::serverRoomId(own(), roomId);
}

// Optional fields without a value are written as null, not left out; only `contentKeys` is absent
// when there are none. Texts and URLs go out as given, and `isEncrypted` repeats the caller's flag
// without checking it against them.
bool WebSocketOutgoingApi::sendMessage(const OutgoingMessage &message) {
    Json frame = frameOf("message");
    frame["from"] = utf8(own());
    frame["to"] = utf8(cleanPhoneOrRoomId(message.to));
    frame["text"] = utf8(message.text);
    frame["messageId"] = utf8(message.messageId);
    frame["imageUrl"] = textOrNull(message.imageUrl);
    frame["videoUrl"] = textOrNull(message.videoUrl);
    frame["audioUrl"] = textOrNull(message.audioUrl);
    frame["gifUrl"] = textOrNull(message.gifUrl);
    frame["fileUrl"] = textOrNull(message.fileUrl);
    frame["fileName"] = textOrNull(message.fileName);
    // A size of 0 is written as 0, because the optional is tested and not the number.
    frame["fileSize"] = message.fileSize ? Json(static_cast<std::int64_t>(*message.fileSize)) : Json();
    frame["audioSamples"] = samplesText(message.audioSamples);
    frame["pollData"] = message.pollData ? message.pollData->toJson() : Json();
    frame["eventData"] = payloadOrSealed(message.sealedEventData, message.eventData);
    frame["locationData"] = payloadOrSealed(message.sealedLocationData, message.locationData);
    frame["isEncrypted"] = message.isEncrypted;
    frame["replyToId"] = textOrNull(message.replyToId);
    // QMap is walked in key order, so the same keys give the same text whatever order they were
    // inserted in.
    if (!message.contentKeys.isEmpty()) {
        Json keys = Json::object();
        for (auto it = message.contentKeys.cbegin(); it != message.contentKeys.cend(); ++it)
            keys[utf8(it.key())] = utf8(it.value());
        frame["contentKeys"] = std::move(keys);
    }
    return send(frame);
}

// The result of the write is dropped: a read confirmation that does not reach the socket is not
// queued, unlike a delivery one.
void WebSocketOutgoingApi::sendReadConfirmation(const QString &messageId, const QString &to) {
    Json frame = frameOf("read-ack");
    frame["messageId"] = utf8(messageId);
    frame["to"] = utf8(cleanPhoneOrRoomId(to));
    frame["from"] = utf8(own());
    send(frame);
}

void WebSocketOutgoingApi::sendDeliveryConfirmation(const QString &messageId, const QString &to) {
    // Cleaned once and used three times: as the recipient, as the source of the room id and as the
    // peer stored in the pending set.
    const QString peer = cleanPhoneOrRoomId(to);
    Json frame = frameOf("delivery-ack");
    frame["to"] = utf8(peer);
    frame["roomId"] = utf8(serverRoomId(peer));
    frame["messageId"] = utf8(messageId);
    frame["from"] = utf8(own());
    // Added only after a failed write, so an acknowledgement that reached the socket does not
    // enter the set from here.
    if (!send(frame)) m_undelivered->add(peer, messageId);
}

// The frame names the room, the message and the option, but not the voter.
bool WebSocketOutgoingApi::sendVoteRequest(const QString &messageId, const QString &optionId, const QString &roomId) {
    Json frame = frameOf("poll-vote");
    frame["roomId"] = utf8(serverRoomId(roomId));
    frame["messageId"] = utf8(messageId);
    frame["optionId"] = utf8(optionId);
    return send(frame);
}

bool WebSocketOutgoingApi::sendPinRequest(bool isPinned, const QString &messageId, const QString &roomId) {
    Json frame = frameOf("pin-message");
    frame["roomId"] = utf8(serverRoomId(roomId));
    frame["messageId"] = utf8(messageId);
    frame["isPinned"] = isPinned;
    return send(frame);
}

bool WebSocketOutgoingApi::sendDeleteRequest(const QString &messageId, const QString &roomId) {
    Json frame = frameOf("delete-message");
    frame["roomId"] = utf8(serverRoomId(roomId));
    frame["messageId"] = utf8(messageId);
    return send(frame);
}

bool WebSocketOutgoingApi::sendEditRequest(const QString &messageId, const QString &newText, const QString &roomId) {
    Json frame = frameOf("message-edit");
    frame["roomId"] = utf8(serverRoomId(roomId));
    frame["messageId"] = utf8(messageId);
    frame["newText"] = utf8(newText);
    frame["from"] = utf8(own());
    // Fixed to true, so `newText` has to be sealed by the caller beforehand; nothing is sealed on
    // the way.
    frame["isEncrypted"] = true;
    return send(frame);
}

bool WebSocketOutgoingApi::sendReaction(const QString &emoji, const QString &messageId, const QString &roomId) {
    Json frame = frameOf("reaction");
    frame["roomId"] = utf8(serverRoomId(roomId));
    frame["messageId"] = utf8(messageId);
    frame["phone"] = utf8(own());
    frame["from"] = utf8(own());
    frame["emoji"] = utf8(emoji);
    return send(frame);
}

void WebSocketOutgoingApi::requestAllStatuses(bool isOnline) {
    Json frame = frameOf("request-all-statuses");
    frame["from"] = utf8(own());
    frame["isOnline"] = isOnline;
    send(frame);
}

void WebSocketOutgoingApi::requestSync(const QMap<QString, qint64> &lastSeq, qint64 since) {
    Json frame = frameOf("request-sync");
    frame["phone"] = utf8(own());
    frame["since"] = static_cast<std::int64_t>(since);
    // Started as an object, so an empty map goes out as {}; a default Json that is never filled
    // would go out as null.
    Json seqs = Json::object();
    for (auto it = lastSeq.cbegin(); it != lastSeq.cend(); ++it)
        seqs[utf8(it.key())] = static_cast<std::int64_t>(it.value());
    frame["lastSeq"] = std::move(seqs);
    send(frame);
}

bool WebSocketOutgoingApi::sendLeaveGroup(const QString &groupId) {
    Json frame = frameOf("leave-group");
    frame["phone"] = utf8(own());
    frame["groupId"] = utf8(groupId);
    return send(frame);
}

bool WebSocketOutgoingApi::sendAddGroupMembers(const QString &groupId, const QStringList &members) {
    Json frame = frameOf("add-group-members");
    frame["groupId"] = utf8(groupId);
    // Started as an array, so an empty member list goes out as [] and not as null.
    Json list = Json::array();
    for (const auto &member : members) list.push_back(utf8(digitsOnly(member)));
    frame["members"] = std::move(list);
    return send(frame);
}

bool WebSocketOutgoingApi::sendGroupUpdate(const QString &groupId, const QString &name,
                                           const std::optional<QString> &profilePhotoUrl) {
    Json frame = frameOf("group_update");
    frame["groupId"] = utf8(groupId);
    frame["name"] = utf8(name);
    // Without a URL the key is left out altogether, whereas the optional fields of `sendMessage`
    // go out as null.
    if (profilePhotoUrl) frame["profilePhotoUrl"] = utf8(*profilePhotoUrl);
    return send(frame);
}

bool WebSocketOutgoingApi::sendCreateGroup(const QStringList &members, const QString &name) {
    Json frame = frameOf("create-group");
    frame["name"] = utf8(name);
    Json list = Json::array();
    for (const auto &member : members) list.push_back(utf8(cleanPhoneOrRoomId(member)));
    frame["members"] = std::move(list);
    return send(frame);
}

void WebSocketOutgoingApi::updatePrivacyStatus(bool statusSharingEnabled) {
    Json frame = frameOf("status_update");
    // The frame carries the opposite of the argument: sharing enabled gives `hideStatus` false.
    frame["hideStatus"] = !statusSharingEnabled;
    send(frame);
}

void WebSocketOutgoingApi::sendProfileUpdate(const QString &name, const std::optional<QString> &profilePhotoUrl) {
    Json frame = frameOf("profile_update");
    frame["phone"] = utf8(own());
    frame["name"] = utf8(name);
    if (profilePhotoUrl) frame["profilePhotoUrl"] = utf8(*profilePhotoUrl);
    send(frame);
}

bool WebSocketOutgoingApi::sendContactDelete(const QString &phone) {
    Json frame = frameOf("contact-delete");
    frame["contactPhone"] = utf8(cleanPhoneOrRoomId(phone));
    return send(frame);
}

void WebSocketOutgoingApi::sendTypingStatus(bool isTyping, const QString &to) {
    Json frame = frameOf("typing");
    frame["from"] = utf8(own());
    frame["to"] = utf8(cleanPhoneOrRoomId(to));
    frame["isTyping"] = isTyping;
    send(frame);
}

void WebSocketOutgoingApi::sendCallOffer(const QString &to, bool video, const QString &sdp) {
    Json frame = frameOf("call-offer");
    frame["from"] = utf8(own());
    frame["to"] = utf8(cleanPhoneOrRoomId(to));
    frame["video"] = video;
    frame["sdp"] = utf8(sdp);
    // Repeats `video` as a word. Both come from one flag and have to agree: true gives "video",
    // false gives "audio".
    frame["call_type"] = video ? "video" : "audio";
    send(frame);
}

void WebSocketOutgoingApi::sendCallAnswer(const QString &to, const QString &sdp) {
    Json frame = frameOf("call-answer");
    frame["from"] = utf8(own());
    frame["to"] = utf8(cleanPhoneOrRoomId(to));
    frame["sdp"] = utf8(sdp);
    send(frame);
}

void WebSocketOutgoingApi::sendIceCandidate(const QString &candidate, std::optional<int> sdpMLineIndex,
                                            const std::optional<QString> &sdpMid, const QString &to) {
    Json frame = frameOf("call-ice");
    frame["from"] = utf8(own());
    frame["to"] = utf8(cleanPhoneOrRoomId(to));
    // `candidate` appears on two levels: in the frame it holds this object, and inside the object
    // it holds the candidate text.
    Json ice = Json::object();
    ice["sdpMid"] = textOrNull(sdpMid);
    // Index 0 goes out as 0; only a missing index becomes null.
    ice["sdpMLineIndex"] = sdpMLineIndex ? Json(*sdpMLineIndex) : Json();
    ice["candidate"] = utf8(candidate);
    frame["candidate"] = std::move(ice);
    send(frame);
}

void WebSocketOutgoingApi::sendCallEnd(const QString &to) {
    Json frame = frameOf("call-end");
    frame["from"] = utf8(own());
    frame["to"] = utf8(cleanPhoneOrRoomId(to));
    send(frame);
}

void WebSocketOutgoingApi::sendSyncData(Json entries) {
    send(syncDataFrame(std::move(entries)));
}

// The entries are laid over the type and the device id. A key already present keeps its place and
// takes the caller's value: with the own id "a", entries holding "deviceId": "b" send "b" in
// second place. Entries that are not an object are ignored, which leaves the type and, if known,
// the id.
Json WebSocketOutgoingApi::syncDataFrame(Json entries) const {
    Json frame = frameOf("sync-data");
    // Asked for at each frame and not stored, so an id that becomes known later is picked up.
    // Without a getter or an id the key is absent.
    if (m_deviceId)
        if (auto deviceId = m_deviceId()) frame["deviceId"] = utf8(*deviceId);
    // Moved, not copied: an id list of a long history is large.
    if (entries.is_object())
        for (auto &[key, value] : entries.items()) frame[key] = std::move(value);
    return frame;
}

// The one place that calls the send function, so a missing function makes every send answer false
// instead of throwing `std::bad_function_call`.
bool WebSocketOutgoingApi::sendText(const QString &frameText) {
    return m_send && m_send(frameText);
}

} // namespace velorin
