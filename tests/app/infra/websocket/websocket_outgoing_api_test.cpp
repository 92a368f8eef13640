/*
 * Pins down the exact JSON text that the outgoing API hands to its socket callback. The fixture
 * replaces the socket with a lambda that records the text and reports whether the socket counts as
 * open, so a test can compare frames and steer the result of a send. A table covers the small
 * frames, and separate tests cover chat messages, which have many optional fields. The remaining
 * tests deal with failed sends, with delivery acknowledgements kept for later, and with the device
 * id that is looked up for each sync frame.
 */
#include "infra/websocket/websocket_outgoing_api.h"
#include "models/pending_delivery.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// Both numbers are written with a plus and spaces, so that the expected frames prove the clean-up:
// "+420 777 123" has to appear as 420777123.
const QString kOwn = QStringLiteral("+420 777 123");
const QString kPartner = QStringLiteral("+420 111 222");

class OutgoingApiTest : public ::testing::Test {
protected:
    // Has to stand before the API, whose initializer copies this pointer. The test keeps its own
    // reference to look at what was parked.
    std::shared_ptr<PendingDelivery> undelivered = std::make_shared<PendingDelivery>();
    // The text is recorded before the result is returned, so frames tried on a closed socket are
    // in the list too. The lambdas read members that are constructed after the API, which works
    // because they are first called from a test body.
    WebSocketOutgoingApi api{[this](const QString &text) {
                                 sent.append(text);
                                 return socketOpen;
                             },
                             kOwn, [this] { return deviceId; }, undelivered};
    QStringList sent;
    bool socketOpen = true;
    // An empty optional stands for a device that has no id yet.
    std::optional<QString> deviceId = QStringLiteral("dev-1");
};

// One row of the table: a label shown when the comparison fails, the call to make, and the full
// text it has to produce.
struct Golden {
    const char *name;
    std::function<void(WebSocketOutgoingApi &)> send;
    const char *frame;
};

TEST_F(OutgoingApiTest, EveryFrameHasItsKeysInOrder) {
    // A room id joins the two numbers with an underscore, smaller first: own 420777123 and partner
    // 420111222 give 420111222_420777123. Targets such as group_abc and 5_9 are used as the room
    // id unchanged, and an empty target gives an empty room id. Member lists differ between two
    // frames: add-group-members reduces group_x9 to its digit 9, while create-group keeps it
    // whole. updatePrivacyStatus(true) is written inverted, as hideStatus false.
    const Golden goldens[] = {
        {"read-ack", [](auto &api) { api.sendReadConfirmation(QStringLiteral("m1"), kPartner); },
         R"({"type":"read-ack","messageId":"m1","to":"420111222","from":"420777123"})"},
        {"delivery-ack", [](auto &api) { api.sendDeliveryConfirmation(QStringLiteral("m1"), kPartner); },
         R"({"type":"delivery-ack","to":"420111222","roomId":"420111222_420777123","messageId":"m1","from":"420777123"})"},
        {"delivery-ack in a group",
         [](auto &api) { api.sendDeliveryConfirmation(QStringLiteral("m1"), QStringLiteral("group_abc")); },
         R"({"type":"delivery-ack","to":"group_abc","roomId":"group_abc","messageId":"m1","from":"420777123"})"},
        {"poll-vote",
         [](auto &api) { api.sendVoteRequest(QStringLiteral("m1"), QStringLiteral("opt2"), QStringLiteral("420111222")); },
         R"({"type":"poll-vote","roomId":"420111222_420777123","messageId":"m1","optionId":"opt2"})"},
        {"pin-message",
         [](auto &api) { api.sendPinRequest(true, QStringLiteral("m1"), QStringLiteral("group_abc")); },
         R"({"type":"pin-message","roomId":"group_abc","messageId":"m1","isPinned":true})"},
        {"delete-message",
         [](auto &api) { api.sendDeleteRequest(QStringLiteral("m1"), QStringLiteral("5_9")); },
         R"({"type":"delete-message","roomId":"5_9","messageId":"m1"})"},
        {"message-edit",
         [](auto &api) { api.sendEditRequest(QStringLiteral("m1"), QStringLiteral("c2VhbGVk"), kPartner); },
         R"({"type":"message-edit","roomId":"420111222_420777123","messageId":"m1","newText":"c2VhbGVk","from":"420777123","isEncrypted":true})"},
        {"reaction", [](auto &api) { api.sendReaction(QStringLiteral("👍"), QStringLiteral("m1"), QString()); },
         R"({"type":"reaction","roomId":"","messageId":"m1","phone":"420777123","from":"420777123","emoji":"👍"})"},
        {"request-all-statuses", [](auto &api) { api.requestAllStatuses(false); },
         R"({"type":"request-all-statuses","from":"420777123","isOnline":false})"},
        {"request-sync",
         [](auto &api) {
             // The group is passed first but expected second, because lastSeq is written in key
             // order and "4" sorts before "g". This keeps the frame the same whatever order the
             // caller used.
             api.requestSync({{QStringLiteral("group_abc"), 7}, {QStringLiteral("420111222_420777123"), 3}},
                             1700000000000);
         },
         R"({"type":"request-sync","phone":"420777123","since":1700000000000,"lastSeq":{"420111222_420777123":3,"group_abc":7}})"},
        {"leave-group", [](auto &api) { api.sendLeaveGroup(QStringLiteral("group_abc")); },
         R"({"type":"leave-group","phone":"420777123","groupId":"group_abc"})"},
        {"add-group-members",
         [](auto &api) { api.sendAddGroupMembers(QStringLiteral("group_abc"), {kPartner, QStringLiteral("group_x9")}); },
         R"({"type":"add-group-members","groupId":"group_abc","members":["420111222","9"]})"},
        {"group_update without photo",
         [](auto &api) { api.sendGroupUpdate(QStringLiteral("group_abc"), QStringLiteral("Tým"), std::nullopt); },
         R"({"type":"group_update","groupId":"group_abc","name":"Tým"})"},
        {"group_update with photo",
         [](auto &api) {
             // A photo that is given adds the profilePhotoUrl key, and std::nullopt leaves the key
             // out. An empty string is still a value, so the profile case further down expects the
             // key with "" in it. The two must not be merged, or a receiver could no longer tell
             // "unchanged" from "empty".
             api.sendGroupUpdate(QStringLiteral("group_abc"), QStringLiteral("Tým"), QStringLiteral("https://x/p.jpg"));
         },
         R"({"type":"group_update","groupId":"group_abc","name":"Tým","profilePhotoUrl":"https://x/p.jpg"})"},
        {"create-group",
         [](auto &api) { api.sendCreateGroup({kPartner, QStringLiteral("group_x9")}, QStringLiteral("Team")); },
         R"({"type":"create-group","name":"Team","members":["420111222","group_x9"]})"},
        {"status_update", [](auto &api) { api.updatePrivacyStatus(true); },
         R"({"type":"status_update","hideStatus":false})"},
        {"profile_update without photo",
         [](auto &api) { api.sendProfileUpdate(QStringLiteral("Jana"), std::nullopt); },
         R"({"type":"profile_update","phone":"420777123","name":"Jana"})"},
        {"profile_update with photo",
         [](auto &api) { api.sendProfileUpdate(QStringLiteral("Jana"), QStringLiteral("")); },
         R"({"type":"profile_update","phone":"420777123","name":"Jana","profilePhotoUrl":""})"},
        {"contact-delete", [](auto &api) { api.sendContactDelete(kPartner); },
         R"({"type":"contact-delete","contactPhone":"420111222"})"},
        {"typing", [](auto &api) { api.sendTypingStatus(true, kPartner); },
         R"({"type":"typing","from":"420777123","to":"420111222","isTyping":true})"},
        {"call-offer audio", [](auto &api) { api.sendCallOffer(kPartner, false, QStringLiteral("v=0")); },
         R"({"type":"call-offer","from":"420777123","to":"420111222","video":false,"sdp":"v=0","call_type":"audio"})"},
        {"call-offer video", [](auto &api) { api.sendCallOffer(kPartner, true, QStringLiteral("v=0")); },
         R"({"type":"call-offer","from":"420777123","to":"420111222","video":true,"sdp":"v=0","call_type":"video"})"},
        {"call-answer", [](auto &api) { api.sendCallAnswer(kPartner, QStringLiteral("v=0")); },
         R"({"type":"call-answer","from":"420777123","to":"420111222","sdp":"v=0"})"},
        {"call-ice",
         [](auto &api) { api.sendIceCandidate(QStringLiteral("candidate:1 1 udp"), 0, QStringLiteral("0"), kPartner); },
         R"({"type":"call-ice","from":"420777123","to":"420111222","candidate":{"sdpMid":"0","sdpMLineIndex":0,"candidate":"candidate:1 1 udp"}})"},
        {"call-end", [](auto &api) { api.sendCallEnd(kPartner); },
         R"({"type":"call-end","from":"420777123","to":"420111222"})"},
        {"sync-data", [](auto &api) { api.sendSyncData(Json::parse(R"({"ids":["a","b"],"count":2})")); },
         R"({"type":"sync-data","deviceId":"dev-1","ids":["a","b"],"count":2})"},
        {"sync-data with its own type",
         [](auto &api) { api.sendSyncData(Json::parse(R"({"ids":[],"type":"sync-ids","deviceId":"x"})")); },
         R"({"type":"sync-ids","deviceId":"x","ids":[]})"},
    };
    // The API and the fixture are shared by all rows, so the record is cleared before each call.
    // The size check is fatal because the next line indexes the list. The comparison is on the
    // whole text, so a changed key order or added whitespace fails as well.
    for (const auto &golden : goldens) {
        sent.clear();
        golden.send(api);
        ASSERT_EQ(sent.size(), 1) << golden.name;
        EXPECT_EQ(sent[0], QString::fromUtf8(golden.frame)) << golden.name;
    }
}

// Optional fields of a chat message are written as null and not dropped, in contrast to the photo
// keys in the table above. The exception is contentKeys, which is missing from the frame when
// there are no keys.
TEST_F(OutgoingApiTest, APlainMessageWritesEveryAbsentFieldAsNull) {
    OutgoingMessage message;
    message.messageId = QStringLiteral("m1");
    message.text = QStringLiteral("Ahoj \"světe\"");
    message.to = kPartner;
    EXPECT_TRUE(api.sendMessage(message));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], QStringLiteral(
                           R"({"type":"message","from":"420777123","to":"420111222","text":"Ahoj \"světe\"",)"
                           R"("messageId":"m1","imageUrl":null,"videoUrl":null,"audioUrl":null,"gifUrl":null,)"
                           R"("fileUrl":null,"fileName":null,"fileSize":null,"audioSamples":null,"pollData":null,)"
                           R"("eventData":null,"locationData":null,"isEncrypted":false,"replyToId":null})"));
}

TEST_F(OutgoingApiTest, AFullMessageCarriesPayloadsSamplesAndSealedKeys) {
    OutgoingMessage message;
    message.messageId = QStringLiteral("m2");
    message.text = QStringLiteral("c2VhbGVk");
    message.to = QStringLiteral("group_abc");
    // Several images travel in one string separated by commas, and the API passes that string
    // through untouched.
    message.imageUrl = QStringLiteral("https://x/a.jpg,https://x/b.jpg");
    message.videoUrl = QStringLiteral("https://x/v.mp4");
    message.audioUrl = QStringLiteral("https://x/a.m4a");
    message.gifUrl = QStringLiteral("https://x/g.gif");
    message.fileUrl = QStringLiteral("https://x/f.pdf");
    message.fileName = QStringLiteral("f.pdf");
    message.fileSize = 2048;
    // The samples are joined into one string instead of a JSON array. The whole number 1 is
    // written as 1.0, which gives "0.5,1.0,0.25".
    message.audioSamples = QList<double>{0.5, 1, 0.25};
    // Both trailing flags are true and come out as allowsMultiple and enc inside pollData, which
    // stays an object even in an encrypted message.
    message.pollData = PollData{QStringLiteral("Q"),
                                {PollOption{QStringLiteral("a"), QStringLiteral("A"), {QStringLiteral("1")}}},
                                true,
                                true};
    // The event is set in plain and in sealed form. The frame may carry the sealed text only, so
    // the title "Výlet" must not appear in it.
    message.eventData = EventData{QStringLiteral("Výlet"), {QDateTime::fromMSecsSinceEpoch(1700000000000)}};
    message.sealedEventData = QStringLiteral("sealed-event");
    // The third value is absent and gets no key at all, so the object holds just lat and lng.
    // Inside this payload an absent value is dropped, not written as null.
    message.locationData = LocationData{50.5, 14.25, std::nullopt};
    message.isEncrypted = true;
    message.replyToId = QStringLiteral("m0");
    // The keys are inserted with 420777123 first and expected with 420111222 first, because the
    // map is written in key order.
    message.contentKeys = {{QStringLiteral("420777123.dev2"), QStringLiteral("env2")},
                           {QStringLiteral("420111222.dev1"), QStringLiteral("env1")}};
    EXPECT_TRUE(api.sendMessage(message));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
              QStringLiteral(
                  R"({"type":"message","from":"420777123","to":"group_abc","text":"c2VhbGVk","messageId":"m2",)"
                  R"("imageUrl":"https://x/a.jpg,https://x/b.jpg","videoUrl":"https://x/v.mp4",)"
                  R"("audioUrl":"https://x/a.m4a","gifUrl":"https://x/g.gif","fileUrl":"https://x/f.pdf",)"
                  R"("fileName":"f.pdf","fileSize":2048,"audioSamples":"0.5,1.0,0.25",)"
                  R"("pollData":{"question":"Q","options":[{"id":"a","text":"A","votes":["1"]}],)"
                  R"("allowsMultiple":true,"enc":true},"eventData":"sealed-event",)"
                  R"("locationData":{"lat":50.5,"lng":14.25},"isEncrypted":true,"replyToId":"m0",)"
                  R"("contentKeys":{"420111222.dev1":"env1","420777123.dev2":"env2"}})"));
}

// The choice between plain and sealed is made for each payload separately: here the event has no
// sealed text and goes out as an object, while the location has one and goes out as that string.
TEST_F(OutgoingApiTest, PlainPayloadsGoAsObjectsWhenNothingIsSealed) {
    OutgoingMessage message;
    message.messageId = QStringLiteral("m3");
    message.to = kPartner;
    // The dates are written as milliseconds since the epoch, so the value passed in here comes
    // back as the same number.
    message.eventData = EventData{QStringLiteral("Trip"), {QDateTime::fromMSecsSinceEpoch(1700000000000)}};
    message.locationData = LocationData{50.5, 14.25, QStringLiteral("Praha")};
    // isEncrypted is left at its default, so it is the presence of the sealed text that replaces
    // the plain location, not the flag.
    message.sealedLocationData = QStringLiteral("sealed-location");
    api.sendMessage(message);
    // Only a few fields matter here, so the frame is parsed instead of being compared as text. The
    // ordered JSON type keeps the keys in the order they were written, which the dump below
    // depends on.
    const Json frame = Json::parse(sent[0].toStdString());
    EXPECT_EQ(frame["eventData"].dump(), R"({"title":"Trip","dates":[1700000000000]})");
    EXPECT_EQ(frame["locationData"], "sealed-location");
    EXPECT_FALSE(frame.contains("contentKeys"));
}

// The boolean result of these calls is what the socket callback returned, which lets a caller keep
// work that was not sent.
TEST_F(OutgoingApiTest, ResultsTellWhetherTheFrameReachedTheSocket) {
    socketOpen = false;
    EXPECT_FALSE(api.sendMessage(OutgoingMessage{}));
    EXPECT_FALSE(api.sendVoteRequest(QStringLiteral("m"), QStringLiteral("o"), QStringLiteral("r")));
    EXPECT_FALSE(api.sendPinRequest(false, QStringLiteral("m"), QStringLiteral("r")));
    EXPECT_FALSE(api.sendDeleteRequest(QStringLiteral("m"), QStringLiteral("r")));
    EXPECT_FALSE(api.sendEditRequest(QStringLiteral("m"), QStringLiteral("t"), QStringLiteral("r")));
    EXPECT_FALSE(api.sendReaction(QStringLiteral("e"), QStringLiteral("m"), QStringLiteral("r")));
    // A failed send leaves no lasting state behind, so the same object succeeds as soon as the
    // callback reports an open socket.
    socketOpen = true;
    EXPECT_TRUE(api.sendDeleteRequest(QStringLiteral("m"), QStringLiteral("r")));
}

// Of three acknowledgements only m1 is kept. m2 also fails, but read confirmations are not parked,
// and m3 is a delivery confirmation that was sent. The kept entry holds the cleaned number,
// 420111222, as the recipient.
TEST_F(OutgoingApiTest, AnUnsentDeliveryAcknowledgementIsKeptForTheNextFlush) {
    socketOpen = false;
    api.sendDeliveryConfirmation(QStringLiteral("m1"), kPartner);
    api.sendReadConfirmation(QStringLiteral("m2"), kPartner);
    socketOpen = true;
    api.sendDeliveryConfirmation(QStringLiteral("m3"), kPartner);
    const auto pending = undelivered->consumeAll();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0], (PendingDelivery::Ack{QStringLiteral("420111222"), QStringLiteral("m1")}));
}

// The id comes from a callback and not from a stored copy, so a change between two frames has to
// be visible in the second one.
TEST_F(OutgoingApiTest, TheDeviceIdIsReadAtEachSyncFrame) {
    deviceId.reset();
    // With no id the deviceId key is left out. Otherwise type and deviceId lead the frame and the
    // payload's own values replace them in place, which is why the table above expects
    // "deviceId":"x" in second position although the payload named it last.
    api.sendSyncData(Json::parse(R"({"type":"sync-coin","value":1})"));
    deviceId = QStringLiteral("dev-2");
    api.sendSyncData(Json::parse(R"({"type":"sync-coin"})"));
    EXPECT_EQ(sent[0], QStringLiteral(R"({"type":"sync-coin","value":1})"));
    EXPECT_EQ(sent[1], QStringLiteral(R"({"type":"sync-coin","deviceId":"dev-2"})"));
}

} // namespace
} // namespace velorin
