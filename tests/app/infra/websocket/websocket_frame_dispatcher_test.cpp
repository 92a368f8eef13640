/*
 * Feeds relay frames as JSON text to the frame dispatcher and checks where each one ends up. The
 * fixture opens a real connection object whose repositories, storage, cipher and notifier are
 * fakes that record their calls, and whose event streams are gathered into lists. Each feed waits
 * for the dispatcher's task, so most results can be read right after it; writes to secure storage
 * and the shell's logout may finish later and are waited for. The message repository can be
 * detached to show what still happens without one, and untouched() is the common check that a
 * frame had no effect.
 */
#include "infra/websocket/websocket_frame_dispatcher.h"

#include "core/config/api_auth.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/utils/async_event.h"
#include "core/utils/preferences.h"
#include "infra/websocket/new_message_notifier.h"
#include "infra/websocket/websocket_connection.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_prekey_api.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "infra/websocket/websocket_traffic_meter.h"
#include "models/message.h"
#include "support/fakes/fake_contact_repository.h"
#include "support/fakes/fake_incoming_session_cipher.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_message_repository.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

const QString kOwnPhone = QStringLiteral("420777123");

// Fills the notifier's place for a tap handler; no test here taps a notification.
QCoro::Task<void> noTap(QString) {
    co_return;
}

// A connection whose frames reach recording fakes.
class FrameDispatcherTest : public test::TempDirTest {
protected:
    // Built from the bottom up: storage and preferences feed the key resolver, key manager and API
    // auth, and these go into the services that the connection is opened with. The repository is
    // attached last, because attaching needs an open connection.
    void SetUp() override {
        TempDirTest::SetUp();
        preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
        resolver = std::make_shared<WebSocketPublicKeyResolver>(storage);
        keyManager = std::make_shared<EncryptionKeyManager>(resolver, storage, preferences);
        apiAuth = std::make_shared<ApiAuth>(std::make_shared<test::FakeAuthTokenSource>(), storage, preferences);
        // Whatever the prekey API sends is kept in `sent` and reported as sent, so a test can tell
        // an answer from the cache, which sends nothing, from a real request. The tests supply the
        // relay's answers themselves.
        prekeys = std::make_shared<WebSocketPrekeyApi>(
            [this](const QString &text) {
                sent.append(text);
                return true;
            },
            [] { return true; });
        desktopNotifier->initialized = true;
        WebSocketConnection::Services services;
        services.contacts = contacts;
        services.mediaCache = mediaCache;
        services.keyManager = keyManager;
        services.keyResolver = resolver;
        services.onLogout = [this]() -> QCoro::Task<void> {
            ++shellLogouts;
            co_return;
        };
        services.preferences = preferences;
        services.apiAuth = apiAuth;
        services.notifier = std::make_shared<NewMessageNotifier>(contacts, desktopNotifier, noTap);
        services.prekeys = prekeys;
        services.traffic = std::make_shared<WebSocketTrafficMeter>(nullptr);
        services.events = &events;
        connection = WebSocketConnection::open(std::move(services), kOwnPhone);
        attachRepository(true);

        QObject::connect(&events, &WebSocketEventStreams::userStatusUpdates,
                         [this](const UserStatusUpdate &update) { statuses.append(update); });
        QObject::connect(&events, &WebSocketEventStreams::typingUpdates,
                         [this](const TypingUpdate &update) { typing.append(update); });
        QObject::connect(&events, &WebSocketEventStreams::aiStatusUpdates, [this](bool value) { aiOnline.append(value); });
        QObject::connect(&events, &WebSocketEventStreams::aiCapabilityUpdates,
                         [this](bool value) { aiCapable.append(value); });
        // These four signals carry the whole decoded frame, so one list takes them all in order of
        // arrival. The list does not say which signal a frame came through.
        for (auto signal : {&WebSocketEventStreams::callSignals, &WebSocketEventStreams::groupCreated,
                            &WebSocketEventStreams::groupMembersUpdated, &WebSocketEventStreams::syncEvents})
            QObject::connect(&events, signal, [this](const DecodedFrame &frame) { passedOn.push_back(frame.json()); });
    }

    // Detaching passes a null repository but keeps the cipher, so the missing repository is the
    // only difference between the two states.
    void attachRepository(bool attached) { connection->attach(attached ? messages : nullptr, cipher); }

    // Returns once the dispatcher's task has finished. Text goes in unaltered, which lets tests
    // pass malformed frames; the overload for JSON values serialises them first.
    void feed(const QString &text) { test::waitFor(WebSocketFrameDispatcher::onData(connection, text)); }
    void feed(const Json &frame) { feed(QString::fromStdString(frame.dump())); }

    // The sequence numbers the connection's bookkeeping holds.
    const QMap<QString, qint64> &seqs() { return connection->sync().lastSeq(); }

    // Nothing at all reached any handler, stream or bookkeeping.
    bool untouched() {
        return messages->calls.isEmpty() && contacts->calls.isEmpty() && seqs().isEmpty() &&
               !connection->challengeArrived()->isSet() && statuses.isEmpty() && typing.isEmpty() &&
               aiOnline.isEmpty() && passedOn.empty() && sent.isEmpty() && shellLogouts == 0 &&
               !apiAuth->deviceToken();
    }

    std::shared_ptr<test::FakeSecureStorage> storage = std::make_shared<test::FakeSecureStorage>();
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<WebSocketPublicKeyResolver> resolver;
    std::shared_ptr<EncryptionKeyManager> keyManager;
    std::shared_ptr<ApiAuth> apiAuth;
    std::shared_ptr<test::FakeMessageRepository> messages = std::make_shared<test::FakeMessageRepository>();
    std::shared_ptr<test::FakeContactRepository> contacts = std::make_shared<test::FakeContactRepository>();
    std::shared_ptr<test::FakeMediaCache> mediaCache = std::make_shared<test::FakeMediaCache>();
    std::shared_ptr<test::FakeIncomingSessionCipher> cipher = std::make_shared<test::FakeIncomingSessionCipher>();
    std::shared_ptr<test::FakeDesktopNotifier> desktopNotifier = std::make_shared<test::FakeDesktopNotifier>();
    std::shared_ptr<WebSocketPrekeyApi> prekeys;
    // The connection holds a plain pointer to this object, so it has to be declared before the
    // connection and is destroyed after it.
    WebSocketEventStreams events;
    std::shared_ptr<WebSocketConnection> connection;

    QStringList sent;
    QList<UserStatusUpdate> statuses;
    QList<TypingUpdate> typing;
    QList<bool> aiOnline;
    QList<bool> aiCapable;
    std::vector<Json> passedOn;
    int shellLogouts = 0;
};

TEST_F(FrameDispatcherTest, EveryTypeOutsideTheKnownSetIsAChatMessage) {
    // The count guards the set: adding or removing a known type must change this number too, since
    // a type missing from the set would be handled as a chat message.
    EXPECT_EQ(WebSocketFrameDispatcher::knownTypes().size(), 54);
    EXPECT_FALSE(WebSocketFrameDispatcher::knownTypes().contains(QStringLiteral("message")));
    int id = 0;
    for (const Json &type : {Json(), Json(nullptr), Json("message"), Json(""), Json("brand-new-type")}) {
        Json frame = {{"from", "420111"}, {"to", kOwnPhone.toStdString()}, {"text", "hello"},
                      {"messageId", std::string("m").append(std::to_string(++id))}};
        // The first two values are both null. The first frame (id 1) leaves the type out, while
        // the second (id 2) sends it as an explicit null; the other three carry their text. All
        // five must arrive as chats m1 to m5. The id has already been raised when this line
        // compares it.
        if (!type.is_null() || id == 2) frame["type"] = type;
        feed(frame);
    }
    ASSERT_EQ(messages->incoming.size(), 5);
    EXPECT_EQ(messages->incoming[4].id, QStringLiteral("m5"));
}

TEST_F(FrameDispatcherTest, FramesThatAreNoObjectsOrHaveAWrongKindAreDroppedQuietly) {
    test::LogCapture log;
    // The first four are no JSON objects. The rest are objects with one field of the wrong kind,
    // such as a number for a sender or a text for a truth value, and the whole frame is dropped
    // for it.
    for (const char *text : {"not json", "[1,2]", "\"text\"", "42", R"({"type":7})", R"({"type":"typing","from":5})",
                             R"({"type":"user-status","isOnline":"true"})", R"({"type":"batch","messages":{}})",
                             R"({"type":"reaction","roomId":12})", R"({"type":"contact_update","profile":"x"})"})
        feed(QString::fromLatin1(text));
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(FrameDispatcherTest, KnownButIgnoredTypesChangeNothing) {
    // The frames carry a room and a sequence number on purpose: being ignored includes leaving the
    // room's mark alone, and untouched() checks that the marks are empty.
    for (const char *type : {"ack-edit", "ack-reaction", "sync-done", "link_device_complete", "sync-init",
                             "sync-request"})
        feed(Json{{"type", type}, {"messageId", "m1"}, {"roomId", "1_2"}, {"seq", 4}});
    EXPECT_TRUE(untouched());
}

TEST_F(FrameDispatcherTest, AiStatusSetsCapabilityOnlyWhenTheFrameNamesIt) {
    feed(Json{{"type", "ai-status"}, {"online", true}});
    EXPECT_EQ(aiOnline, QList<bool>{true});
    EXPECT_TRUE(aiCapable.isEmpty());
    // A capability that is named but null counts as named and is reported as false. The next frame
    // leaves out `online`, which is also reported as false. That gives true, true, false for
    // online and false, true for the capability, and the streams keep the last value of each.
    feed(Json::parse(R"({"type":"ai-status","online":true,"canUseAI":null})"));
    feed(Json{{"type", "ai-status"}, {"canUseAI", true}});
    EXPECT_EQ(aiOnline, (QList<bool>{true, true, false}));
    EXPECT_EQ(aiCapable, (QList<bool>{false, true}));
    EXPECT_FALSE(events.aiOnline());
    EXPECT_TRUE(events.canUseAI());
}

TEST_F(FrameDispatcherTest, TypingKeepsTheSenderAsSentWhileStatusesTakeDigits) {
    feed(Json{{"type", "typing"}, {"from", "+420 111"}, {"isTyping", true}, {"roomId", "group_5"}});
    // Without `isTyping` the update says that typing has stopped, and without a room the update
    // has none.
    feed(Json{{"type", "typing"}, {"from", "+420 111"}});
    feed(Json{{"type", "user-status"}, {"from", "+420 111"}, {"isOnline", true}});
    EXPECT_EQ(typing, (QList<TypingUpdate>{{true, QStringLiteral("+420 111"), QStringLiteral("group_5")},
                                           {false, QStringLiteral("+420 111"), std::nullopt}}));
    EXPECT_EQ(statuses, (QList<UserStatusUpdate>{{true, QStringLiteral("420111")}}));
}

TEST_F(FrameDispatcherTest, CallGroupAndSyncFramesArePassedOnUnchanged) {
    const std::vector<Json> frames = {
        {{"type", "call-offer"}, {"from", "420111"}, {"sdp", "v=0"}, {"extra", {1, 2}}},
        {{"type", "call-end"}, {"from", "420111"}},
        {{"type", "group-created"}, {"room", {{"id", "group_1"}, {"users", {"420111"}}}}},
        {{"type", "group-members-updated"}, {"room", {{"id", "group_1"}}}},
        {{"type", "sync-ids"}, {"ids", {"a"}}},
        {{"type", "peer-connected"}},
        {{"type", "sync-avatar"}, {"avatar", nullptr}}};
    // Fields the dispatcher has no use for, like `extra`, and null values must survive, because
    // the receiver of the signal gets the frame as it came.
    for (const auto &frame : frames) feed(frame);
    EXPECT_EQ(passedOn, frames);
}

// A candidate has a length bound, and so has the frame that carries one: a
// longer call-ice frame never reaches the call. Every other call frame has a
// bound of its own, and a byte-order mark before the frame, which the parse
// skips, changes none of them.
TEST_F(FrameDispatcherTest, ACallFrameLongerThanItsTypeTakesIsDropped) {
    // One call type with its greatest allowed length and a frame whose text at `filled` is empty,
    // ready to be stretched.
    struct Case {
        const char *type;
        qsizetype bound;
        // The frame with one text in it to fill to any length.
        Json frame;
        Json::json_pointer filled;
    };
    const Case cases[] = {
        {"call-ice", 64 * 1024,
         {{"type", "call-ice"}, {"from", "420111"}, {"candidate", {{"candidate", ""}, {"sdpMLineIndex", 0}}}},
         Json::json_pointer("/candidate/candidate")},
        {"call-offer", 256 * 1024, {{"type", "call-offer"}, {"from", "420111"}, {"video", true}, {"sdp", ""}},
         Json::json_pointer("/sdp")},
        {"call-answer", 256 * 1024, {{"type", "call-answer"}, {"from", "420111"}, {"sdp", ""}},
         Json::json_pointer("/sdp")},
        {"call-end", 4 * 1024, {{"type", "call-end"}, {"from", "420111"}, {"to", ""}}, Json::json_pointer("/to")},
    };
    // The named limits must agree with the numbers in the table. The offer and the answer share
    // the description limit, so three constants cover four cases.
    EXPECT_EQ(WebSocketFrameDispatcher::kMaxCallIceFrameChars, cases[0].bound);
    EXPECT_EQ(WebSocketFrameDispatcher::kMaxCallDescriptionFrameChars, cases[1].bound);
    EXPECT_EQ(WebSocketFrameDispatcher::kMaxCallEndFrameChars, cases[3].bound);
    for (const auto &c : cases) {
        // Measures the frame with its text empty and fills the difference with a digit, which
        // takes one byte and is not escaped, so the serialised frame has exactly the wanted
        // length. The bare call-end frame has 43 characters, so reaching 4096 takes 4053 digits.
        const auto ofLength = [&](qsizetype length) {
            Json frame = c.frame;
            const auto bare = qsizetype(frame.dump().size());
            frame[c.filled] = std::string(std::size_t(length - bare), '4');
            return frame;
        };
        // The mark counts as one character of the frame.
        for (const QString &mark : {QString(), QString(QChar(0xFEFF))}) {
            SCOPED_TRACE(std::string(c.type) + (mark.isEmpty() ? "" : ", after a byte-order mark"));
            // The mark uses up part of the bound. For call-end with a mark, the JSON may have 4095
            // characters, making 4096 in all; without one it may have the full 4096.
            const auto longest = ofLength(c.bound - mark.size());
            const QString longestText = mark + QString::fromStdString(longest.dump());
            ASSERT_EQ(longestText.size(), c.bound);
            passedOn.clear();
            // One character too many is dropped just as eight megabytes are, and the frame of
            // exactly the bound then passes. Feeding the accepted one last also shows that a
            // dropped frame does not stop later ones.
            feed(mark + QString::fromStdString(ofLength(c.bound - mark.size() + 1).dump()));
            feed(mark + QString::fromStdString(ofLength(8 * 1024 * 1024).dump()));
            EXPECT_EQ(passedOn.size(), 0u);
            feed(longestText);
            ASSERT_EQ(passedOn.size(), 1u);
            // Compared as a plain truth value, so that a failure does not print two frames of up
            // to 256 Ki characters each.
            EXPECT_TRUE(passedOn.front() == longest);
        }
    }
}

TEST_F(FrameDispatcherTest, AReactionRecordsItsSequenceEvenWithoutARepository) {
    attachRepository(false);
    // The sequence number is cut down to a whole number, 9.7 to 9, and noted even though there is
    // no repository to take the reaction.
    feed(Json{{"type", "reaction"}, {"roomId", "111_222"}, {"seq", 9.7}, {"messageId", "m1"}, {"from", "222"},
              {"emoji", "sealed"}});
    EXPECT_EQ(seqs(), (QMap<QString, qint64>{{QStringLiteral("111_222"), 9}}));
    EXPECT_TRUE(messages->calls.isEmpty());

    attachRepository(true);
    // With neither room nor number in the frame the reaction itself is still handed on, and the
    // marks stay as they were.
    feed(Json{{"type", "reaction"}, {"messageId", "m1"}, {"from", "222"}, {"emoji", "sealed"}});
    ASSERT_EQ(messages->reactions.size(), 1);
    EXPECT_EQ(messages->reactions[0].value, QStringLiteral("sealed"));
    // The bookkeeping itself ignores an empty room.
    EXPECT_EQ(seqs(), (QMap<QString, qint64>{{QStringLiteral("111_222"), 9}}));
}

TEST_F(FrameDispatcherTest, DeletionsPinsAndPollUpdatesReachTheHandler) {
    Message stored;
    stored.id = QStringLiteral("m1");
    stored.roomId = QStringLiteral("420111");
    stored.sender = QStringLiteral("420111");
    // The message is stored under the local room, the other person's number, while the frames name
    // the relay's joined room. The deletion comes last because the pin and the poll update concern
    // the same message; it is also the only one with a sequence number, so the mark becomes 4.
    messages->store(stored);
    const Json poll = {{"question", "Lunch?"}, {"options", Json::array()}};
    feed(Json{{"type", "pin-message"}, {"messageId", "m1"}, {"roomId", "420111_420777123"}, {"isPinned", true}});
    feed(Json{{"type", "poll-update"}, {"messageId", "m1"}, {"roomId", "420111_420777123"}, {"pollData", poll}});
    feed(Json{{"type", "delete-message"}, {"messageId", "m1"}, {"roomId", "420111_420777123"}, {"seq", 4}});
    EXPECT_EQ(messages->pins.size(), 1);
    EXPECT_EQ(messages->pollUpdates.size(), 1);
    EXPECT_EQ(messages->deleted, QStringList{QStringLiteral("m1")});
    EXPECT_EQ(seqs(), (QMap<QString, qint64>{{QStringLiteral("420111_420777123"), 4}}));
}

TEST_F(FrameDispatcherTest, TheChallengeGoesToTheRegistration) {
    feed(Json{{"type", "auth-challenge"}, {"challenge", "c-1"}});
    EXPECT_TRUE(connection->challengeArrived()->isSet());
    EXPECT_EQ(connection->challenge(), QStringLiteral("c-1"));
    // A challenge frame without a challenge replaces the earlier value with none, so the
    // registration cannot go on using the old one.
    feed(Json{{"type", "auth-challenge"}});
    EXPECT_EQ(connection->challenge(), std::nullopt);
}

TEST_F(FrameDispatcherTest, ARefusalIsOnlyLogged) {
    test::LogCapture log;
    feed(Json{{"type", "auth-required"}});
    // The reason is logged as compact JSON whatever its kind, and a missing one as null. Nothing
    // else follows from a refusal: no logout and no answer.
    feed(Json{{"type", "auth-required"}, {"reason", {{"code", 4}}}});
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] Server refused registration: null")));
    EXPECT_TRUE(log.contains(QStringLiteral(R"([Velorin WS] Server refused registration: {"code":4})")));
    EXPECT_TRUE(untouched());
}

TEST_F(FrameDispatcherTest, TheDeviceTokenIsHeldAndStoredAndAForcedLogoutDropsIt) {
    feed(Json{{"type", "device-token"}, {"token", "tok-1"}});
    EXPECT_EQ(apiAuth->deviceToken(), QStringLiteral("tok-1"));
    // The token is held in memory as soon as the frame is handled, while its write to secure
    // storage may finish later. The removal after the logout below is waited for in the same way.
    ASSERT_TRUE(test::waitUntil([&] { return storage->entries.contains(QStringLiteral("api_device_token")); }));

    feed(Json{{"type", "identity-changed-logout"}});
    EXPECT_FALSE(apiAuth->deviceToken().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return !storage->entries.contains(QStringLiteral("api_device_token")); }));
    EXPECT_EQ(messages->logoutCount, 1);
    ASSERT_TRUE(test::waitUntil([&] { return shellLogouts == 1; }));

    // An empty token after a real one leaves no token at all, and does not keep the previous one.
    feed(Json{{"type", "device-token"}, {"token", "tok-2"}});
    feed(Json{{"type", "device-token"}, {"token", ""}});
    EXPECT_FALSE(apiAuth->deviceToken().has_value());
}

TEST_F(FrameDispatcherTest, AProfileUpdateForgetsTheCachedDevicesOfItsPhone) {
    // Starts the lookup, answers it by hand and waits for the result, so that the phone's devices
    // are cached afterwards.
    auto cacheDevicesOf = [&](const char *phone) {
        sent.clear();
        auto asking = prekeys->devicesOf(QString::fromLatin1(phone));
        prekeys->handleDeviceList(Json{{"phone", phone}, {"devices", {"d1"}}});
        test::waitFor(std::move(asking));
    };
    // A cached phone is answered without a request, so anything in `sent` means that the cache had
    // been dropped. The list is answered again at the end so that no request stays open for the
    // next check.
    auto asksAgain = [&](const char *phone) {
        sent.clear();
        prekeys->devicesOf(QString::fromLatin1(phone));
        const bool asked = !sent.isEmpty();
        prekeys->handleDeviceList(Json{{"phone", phone}, {"devices", {"d1"}}});
        return asked;
    };
    cacheDevicesOf("420111");
    cacheDevicesOf("420222");
    // The profile object has no phone: the top-level one counts.
    feed(Json{{"type", "contact_update"}, {"phone", "420111"}, {"profile", {{"name", "Ann"}}}});
    // Here the profile's own phone wins over the top-level one, and "+420 222" is reduced to
    // 420222. The cached devices of that phone are therefore dropped, although the frame also
    // names 420999.
    feed(Json{{"type", "profile"}, {"profile", {{"phone", "+420 222"}}}, {"phone", "420999"}});
    EXPECT_TRUE(asksAgain("420111"));
    EXPECT_TRUE(asksAgain("420222"));
    // Both frames clear cached devices, but only one of them is announced as a changed contact.
    EXPECT_EQ(contacts->calls.count(QStringLiteral("notifyContactChanged")), 1);
}

TEST_F(FrameDispatcherTest, PrekeyAnswersReachTheirRequests) {
    QList<qint64> counts;
    QObject::connect(prekeys.get(), &WebSocketPrekeyApi::prekeyCounts, [&](qint64 remaining) { counts.append(remaining); });
    // The request is started before its answer is fed, because the frame has to find a lookup
    // waiting for it. The same goes for the bundle, where a null answer ends the wait with no
    // value.
    auto asking = prekeys->devicesOf(QStringLiteral("420111"));
    feed(Json{{"type", "device-list"}, {"phone", "420111"}, {"devices", {"d1", "d2"}}});
    EXPECT_EQ(test::waitFor(std::move(asking)), (QStringList{"d1", "d2"}));
    auto fetching = prekeys->fetchBundle(QStringLiteral("420111"), QStringLiteral("d1"));
    feed(Json{{"type", "prekey-bundle"}, {"phone", "420111"}, {"deviceId", "d1"}, {"bundle", nullptr}});
    EXPECT_FALSE(test::waitFor(std::move(fetching)).has_value());
    // The plain count and the acceptance of newly published prekeys report what remains through
    // the same signal, so listeners need not know which of the two came.
    feed(Json{{"type", "prekey-count"}, {"remaining", 12}});
    feed(Json{{"type", "prekeys-accepted"}, {"remaining", 100}});
    EXPECT_EQ(counts, (QList<qint64>{12, 100}));
}

TEST_F(FrameDispatcherTest, ChatFramesWithoutARepositoryAreDropped) {
    attachRepository(false);
    for (const char *type : {"message", "batch", "ack", "delivery-report", "read-report", "message-edit",
                             "user-left-group", "contact-deleted", "pin-message", "poll-update"})
        feed(Json{{"type", type}, {"messageId", "m1"}, {"id", "m1"}, {"pollData", Json::object()}});
    EXPECT_TRUE(messages->calls.isEmpty());
}

TEST_F(FrameDispatcherTest, ReportsAndAcksReachTheHandler) {
    feed(Json{{"type", "delivery-report"}, {"messageId", "m1"}});
    feed(Json{{"type", "read-report"}, {"messageId", "m2"}});
    // An ack names its message by `id`, where the reports use `messageId`. It is also the only one
    // of the three with a sequence number, so the room's mark of 2 comes from it.
    feed(Json{{"type", "ack"}, {"id", "m3"}, {"seq", 2}, {"roomId", "1_2"}});
    ASSERT_EQ(messages->statusChanges.size(), 3);
    EXPECT_EQ(messages->statusChanges[0].status, MessageStatus::delivered);
    EXPECT_EQ(messages->statusChanges[1].status, MessageStatus::read);
    EXPECT_EQ(messages->statusChanges[2].status, MessageStatus::sent);
    EXPECT_EQ(seqs(), (QMap<QString, qint64>{{QStringLiteral("1_2"), 2}}));
}

} // namespace
} // namespace velorin
