/*
 * Runs the WebSocket connection manager inside a desktop harness against a test relay, and checks
 * it from the outside: by the frames the relay received, the events the manager published and the
 * lines it logged. The fixture owns the relay, one key pair and one desktop; a test that needs
 * other timing replaces the desktop and must link the key pair again before it connects. The work
 * is asynchronous, so a test waits for a condition before it checks a result. To show that nothing
 * was sent, it first flushes to the relay or waits for a later event, and counts frames after
 * that.
 */
#include "infra/websocket/websocket_manager.h"

#include "core/config/api_auth.h"
#include "core/crypto/crypto_utils.h"
#include "core/utils/async.h"
#include "core/utils/async_event.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/crypto_session_dao.h"
#include "data/services/prekey_service.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_frame_dispatcher.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "models/pending_delivery.h"
#include "support/desktop/desktop_harness.h"
#include "support/fakes/fake_identity_keys.h"
#include "support/fakes/fake_message_repository.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUuid>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using test::RelayJson;

// Digits without a plus or spaces, the form the relay sees, so the tests can compare it with the
// `phone` field unchanged.
const QString kPhone = QStringLiteral("420777123456");

// Each test gets a relay and a desktop that is linked but not yet connected, so it can still
// change preferences, timing or the relay's behaviour before the first open.
class WebSocketManagerTest : public test::TempDirTest {
protected:
    // The order matters: the base class comes first because makeDesktop takes a path in its
    // folder, and the relay listens before a desktop is built on it. A failed assertion here keeps
    // the test body from running.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        identity = CryptoUtils::generateKeyPair();
        desktop = makeDesktop();
        desktop->linkIdentity(identity);
        // This listener hangs on the events of this one desktop. A desktop made later publishes
        // through its own streams and needs a connection of its own, or `states` stops growing.
        QObject::connect(desktop->manager().events(), &WebSocketEventStreams::connectionState,
                         [this](bool open) { states.append(open); });
    }

    // Every desktop made here uses the same prefs.json, so a later one finds what an earlier one
    // saved; the device id test relies on that. The identity is not linked here, callers do it
    // themselves.
    std::unique_ptr<test::DesktopHarness> makeDesktop(
        WebSocketManager::Timing timing = test::DesktopHarness::shortTiming()) {
        return std::make_unique<test::DesktopHarness>(relay, tempPath(QStringLiteral("prefs.json")), timing);
    }

    // Looks up the current desktop at every call. A reference kept across `desktop.reset()` would
    // point to a destroyed manager.
    WebSocketManager &manager() { return desktop->manager(); }

    // The desktop made again and connected, its queue waiting a minute for a
    // held frame before it lets the next one pass.
    void restartWithPatientQueue(WebSocketManager::Timing timing = test::DesktopHarness::shortTiming()) {
        timing.frameRelease = 60s;
        // Without this reset the assignment below would build the new desktop before it destroyed
        // the old one, and two of them would share prefs.json and the relay for a moment.
        desktop.reset();
        desktop = makeDesktop(timing);
        desktop->linkIdentity(identity);
        // A failed assertion leaves just this helper, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    }

    // Message lookups wait for the answered event; `held` turns true once
    // one waits.
    std::shared_ptr<AsyncEvent> holdMessageLookups(bool &held) {
        // The gate is shared between the stored hook and the caller, so it lives as long as either
        // needs it. `held` is captured by reference and has to outlive the lookups.
        auto gate = std::make_shared<AsyncEvent>();
        desktop->messages->beforeEach = [gate, &held](const QString &operation) -> QCoro::Task<void> {
            if (operation != QLatin1String("getMessageById")) co_return;
            // Set before the wait, so a test that sees it true knows a frame's handling is stuck
            // here and that the frames behind it are piling up.
            held = true;
            co_await gate->wait();
        };
        return gate;
    }

    // The typing updates the manager publishes from now on.
    void collectTyping(QList<bool> &typing) {
        QObject::connect(manager().events(), &WebSocketEventStreams::typingUpdates,
                         [&typing](const TypingUpdate &update) { typing.append(update.isTyping); });
    }

    // Needs at least one register frame at the relay, since `back()` on an empty list is
    // undefined. Tests wait for the registration first.
    RelayJson lastRegister() const { return relay.receivedOfType(QStringLiteral("register")).back(); }
    // The newest register frame as it came over the wire, for checks of exact spelling that a
    // parsed object would hide. It walks backwards from the last frame, matches JSON written
    // without spaces, and gives an empty string if there was no registration.
    QString lastRegisterText() const {
        for (auto it = relay.received().rbegin(); it != relay.received().rend(); ++it)
            if (it->text.contains(QLatin1String(R"("type":"register")"))) return it->text;
        return {};
    }

    // The reconnect delays logged so far, in ms.
    static QList<int> reconnectDelays(const test::LogCapture &log) {
        // Built once and shared by all calls. A line ending in "Reconnecting in 40 ms." adds 40 to
        // the list, and lines that do not match are skipped, so the result keeps the order in
        // which the retries were planned.
        static const QRegularExpression pattern(QStringLiteral(R"(\[Velorin WS\] Reconnecting in (\d+) ms\.)"));
        QList<int> delays;
        for (const auto &line : log.lines())
            if (auto match = pattern.match(line); match.hasMatch()) delays.append(match.captured(1).toInt());
        return delays;
    }

    // The desktop made again, its reconnects and the step after an open on
    // timers the test moves on by hand.
    void restartOnManualTimers() {
        auto timing = test::DesktopHarness::shortTiming();
        // With this source a planned reconnect is logged but does not start until the test
        // advances the clock. That lets a test act between the planning of a retry and its start,
        // and show that none is left without really waiting.
        timing.timers = timers.source();
        desktop.reset();
        desktop = makeDesktop(timing);
        desktop->linkIdentity(identity);
        // The listener from SetUp went away with the old desktop, so it is attached again. The
        // desktop is not connected here; the test does that.
        QObject::connect(desktop->manager().events(), &WebSocketEventStreams::connectionState,
                         [this](bool open) { states.append(open); });
    }

    // Runs every timer due within the next minute: a reconnect still
    // scheduled would have begun by then.
    void runDueTimers() { timers.advance(std::chrono::minutes(1)); }

    test::ManualTimers timers;
    test::RelayServer relay;
    // Kept apart from the desktop so that a desktop made again can be linked to the same keys, and
    // signatures can be checked against one public key throughout a test.
    EcKeyPair identity;
    // Declared after the timers and the relay because it uses both: members are destroyed in
    // reverse order, so the desktop goes before them.
    std::unique_ptr<test::DesktopHarness> desktop;
    // Open and close events in order of arrival. Desktops from SetUp and restartOnManualTimers add
    // to it; one from restartWithPatientQueue does not.
    QList<bool> states;
};

TEST_F(WebSocketManagerTest, RegistersWithTheSignedChallengeAndItsKeysInOrder) {
    // A challenge known in advance lets the test verify the signature over exactly this text
    // further down.
    relay.setFixedChallenge(QStringLiteral("Y2hhbGxlbmdlLWZyb20tdGhlLXNlcnZlcg=="));
    desktop->preferences->setString(QStringLiteral("profilePhoto"), QStringLiteral("https://x.test/me.jpg"));
    desktop->authTokens->token = QStringLiteral("id-token");
    ASSERT_TRUE(desktop->connectAndRegister(kPhone, QStringLiteral("Desk"),
                                            {QStringLiteral("+420 111"), QStringLiteral("group_7"),
                                             QStringLiteral("420111")}));
    // One single `true`: the open is published once and no `false` precedes it.
    EXPECT_EQ(states, QList<bool>{true});
    EXPECT_TRUE(relay.isOnline(kPhone, *manager().deviceId()));

    const auto frame = lastRegister();
    // Key order is part of what is checked, so RelayJson has to keep the order of the text. A type
    // that sorts its keys would list `authSignature` first and fail here.
    std::vector<std::string> keys;
    for (auto it = frame.begin(); it != frame.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "phone", "name", "publicKey", "deviceId", "platform",
                                              "supportsDeviceToken", "profilePhotoUrl", "contacts", "lastSeq",
                                              "lastMessageTimestamp", "hideStatus", "authSignature", "authToken"}));
    EXPECT_EQ(frame["phone"], kPhone.toStdString());
    EXPECT_EQ(frame["publicKey"], identity.publicKey.toStdString());
    EXPECT_EQ(frame["profilePhotoUrl"], "https://x.test/me.jpg");
    // Three contacts went in and two come out: "+420 111" is reduced to "420111", which makes the
    // third entry a duplicate, while "group_7" keeps its text. The order of first appearance
    // stays.
    EXPECT_EQ(frame["contacts"], RelayJson({"420111", "group_7"}));
    // With nothing received yet the field is an empty object; it is neither left out nor null.
    EXPECT_EQ(frame["lastSeq"], RelayJson::object());
    // The inverse of the `status_sharing_enabled` preference. This test leaves that preference
    // alone, and sharing then counts as on.
    EXPECT_EQ(frame["hideStatus"], false);
    EXPECT_EQ(frame["authToken"], "id-token");
    // The first open of an installation starts history at that moment.
    EXPECT_GT(frame["lastMessageTimestamp"].get<qint64>(), 0);
    EXPECT_TRUE(CryptoUtils::verifySignature(QStringLiteral("Y2hhbGxlbmdlLWZyb20tdGhlLXNlcnZlcg=="), identity.publicKey,
                                             QString::fromStdString(frame["authSignature"].get<std::string>())));
    EXPECT_TRUE(lastRegisterText().startsWith(QStringLiteral(R"({"type":"register","phone":"420777123456","name":"Desk","publicKey":")")));

    // The server's device token is held for REST calls and kept in the store.
    ASSERT_TRUE(test::waitUntil([&] { return desktop->apiAuth->deviceToken().has_value(); }));
    // The wait above looks at apiAuth alone, so this expects the secure store to hold the token no
    // later than apiAuth does.
    EXPECT_EQ(desktop->secureStorage->entries.value(QStringLiteral("api_device_token")), *desktop->apiAuth->deviceToken());
}

TEST_F(WebSocketManagerTest, WithoutAChallengeItRegistersUnsignedAfterTheLimit) {
    test::LogCapture log;
    // The relay accepts the connection but stays silent, so what moves the registration on is the
    // challenge limit of the short timing.
    relay.setSendChallenge(false);
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    EXPECT_FALSE(lastRegister().contains("authSignature"));
    // This test sets no auth token, and the key is then left out instead of being sent empty.
    EXPECT_FALSE(lastRegister().contains("authToken"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] No auth challenge arrived -- registering unsigned.")));
}

// The three challenges are a freshly generated public key, 33 bytes starting with 3 in padded
// base64, and 65 bytes starting with 4 in the URL alphabet. The last has 87 characters because its
// one trailing "=" is cut off. The check must therefore accept both alphabets and both lengths,
// with or without padding.
TEST_F(WebSocketManagerTest, AChallengeThatReadsAsAPublicKeyIsNeverSigned) {
    // A signature over a key text is what a signed prekey is.
    for (const auto &challenge : {CryptoUtils::generateKeyPair().publicKey,
                                  QString::fromLatin1(QByteArray(1, '\x03').append(32, '\x11').toBase64()),
                                  QString::fromLatin1(QByteArray(1, '\x04').append(64, '\x7f').toBase64(
                                      QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))}) {
        test::LogCapture log;
        relay.setFixedChallenge(challenge);
        // Registering still succeeds: a refused challenge leads to an unsigned registration, not
        // to a failed connection.
        ASSERT_TRUE(desktop->connectAndRegister(kPhone));
        EXPECT_FALSE(lastRegister().contains("authSignature")) << challenge.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] Refusing to sign an auth challenge")));
        // The next round needs a new connection to get its own challenge, and a connect on an open
        // manager does nothing.
        test::waitFor(manager().disconnect());
    }
}

TEST_F(WebSocketManagerTest, AfterTheOpenPendingWorkIsResentAndHistoryAndStatusesAreAsked) {
    // One preference shows up in two frames: turned off, it gives `hideStatus` true in the
    // registration and `isOnline` false in the status request.
    desktop->preferences->setBool(QStringLiteral("status_sharing_enabled"), false);
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    // The status request is awaited as the last step after the open. The resends and the sync
    // request are then checked without further waiting, so they have to come before it.
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("request-all-statuses")));
    EXPECT_EQ(desktop->messages->resendMessagesCount, 1);
    EXPECT_EQ(desktop->messages->resendActionsCount, 1);
    const auto sync = relay.receivedOfType(QStringLiteral("request-sync"));
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_EQ(sync[0]["phone"], kPhone.toStdString());
    // The sync asks for history from the same moment the registration named, so both frames
    // describe one starting point.
    EXPECT_EQ(sync[0]["since"], lastRegister()["lastMessageTimestamp"]);
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("request-all-statuses"))[0]["isOnline"], false);
    EXPECT_EQ(lastRegister()["hideStatus"], true);
}

TEST_F(WebSocketManagerTest, WithoutARepositoryTheStepAfterTheOpenSendsNothing) {
    test::LogCapture log;
    manager().setMessageRepository(nullptr);
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    // This line marks that the step after the open has run and given up. Checking for the missing
    // sync before it would pass even if the request were still to come.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("MessageRepository not attached")); }));
    ASSERT_TRUE(desktop->flushToRelay());
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("request-sync")).empty());
}

TEST_F(WebSocketManagerTest, ReconnectDelaysGrowAndStartOverAfterAnOpen) {
    test::LogCapture log;
    relay.setRefuseConnections(true);
    // A refused connection does not make connect throw. The call ends, and the manager goes on
    // trying by itself.
    test::waitFor(manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt));
    EXPECT_FALSE(manager().isOpen());
    ASSERT_TRUE(test::waitUntil([&] { return reconnectDelays(log).size() >= 6; }));
    // The delay doubles from 10 ms and is capped: 10, 20, 40, 80, then 160 is cut to 120 and stays
    // there.
    EXPECT_EQ(reconnectDelays(log).mid(0, 6), (QList<int>{10, 20, 40, 80, 120, 120}));

    // Clearing the log here makes the first delay read below the one planned after the drop, not
    // one left over from the refused attempts.
    log.clear();
    relay.setRefuseConnections(false);
    ASSERT_TRUE(test::waitUntil([&] { return manager().isOpen(); }));
    relay.disconnectAll();
    ASSERT_TRUE(test::waitUntil([&] { return !reconnectDelays(log).isEmpty(); }));
    // Back to 10, not 120: an open resets the growth, so a short drop after a long outage is
    // answered quickly.
    EXPECT_EQ(reconnectDelays(log).first(), 10);
    ASSERT_TRUE(test::waitUntil([&] { return manager().isOpen(); }));
    // Just the last three states are compared, open, dropped and open again, so the outcome does
    // not depend on what the refused attempts published.
    EXPECT_EQ(states.mid(states.size() - 3), (QList<bool>{true, false, true}));
}

TEST_F(WebSocketManagerTest, NothingReconnectsAfterALogout) {
    test::LogCapture log;
    restartOnManualTimers();
    ASSERT_TRUE(desktop->connectAndRegister(kPhone, QStringLiteral("Desk"), {QStringLiteral("420111")}));
    relay.setRefuseConnections(true);
    relay.disconnectAll();
    // The delay has been logged but its timer stands still, so the logout below meets a reconnect
    // that is planned and not yet started.
    ASSERT_TRUE(test::waitUntil([&] { return !reconnectDelays(log).isEmpty(); }));

    test::waitFor(manager().disconnect());
    EXPECT_EQ(states.last(), false);
    EXPECT_TRUE(manager().ownPhone().isEmpty());
    // Another account signed in to this process must not announce these.
    EXPECT_TRUE(manager().contactSet().isEmpty());
    // The relay takes connections again before the clock moves. A retry that survived the logout
    // would now succeed and raise the count of accepted connections.
    relay.setRefuseConnections(false);
    const int accepted = relay.acceptedConnections();
    const auto delays = reconnectDelays(log).size();
    runDueTimers();
    EXPECT_FALSE(manager().isConnecting());
    EXPECT_EQ(relay.acceptedConnections(), accepted);
    EXPECT_EQ(reconnectDelays(log).size(), delays);
}

TEST_F(WebSocketManagerTest, ALogoutDuringTheOpenLeavesNoConnection) {
    restartOnManualTimers();
    // The delay leaves a gap between the accepted connection and its registration, and the logout
    // falls into that gap.
    relay.setChallengeDelay(50ms);
    auto connecting = manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return relay.acceptedConnections() == 1; }));
    test::waitFor(manager().disconnect());
    // The interrupted connect has to finish by itself. If it kept waiting for something the logout
    // took away, the test would hang here.
    test::waitFor(std::move(connecting));
    EXPECT_TRUE(test::waitUntil([&] { return relay.connectionIds().isEmpty(); })) << "the connection stayed open";
    runDueTimers();
    EXPECT_FALSE(manager().isOpen());
    EXPECT_FALSE(manager().isConnecting());
    EXPECT_EQ(relay.acceptedConnections(), 1);
}

TEST_F(WebSocketManagerTest, WithoutAnIdentityNothingIsRegisteredAndItTriesAgain) {
    test::LogCapture log;
    // The fixture's own desktop does not connect in this test, so every connection the relay
    // counts comes from this one.
    auto unlinked = makeDesktop();
    unlinked->secureStorage->entries.clear();
    test::waitFor(unlinked->manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt));
    EXPECT_FALSE(unlinked->manager().isOpen());
    // The relay accepts a connection even though nothing is registered on it, so the missing
    // identity ends the attempt after the socket has opened. The second accepted connection is the
    // retry.
    ASSERT_TRUE(test::waitUntil([&] { return relay.acceptedConnections() >= 2; }));
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("register")).empty());
    EXPECT_FALSE(reconnectDelays(log).isEmpty());
}

// The difference from the test before is the stored user. Without one, missing keys lead to
// retries; with one, they count as lost, and trying again cannot bring them back, so the manager
// stops until connect is called from outside.
TEST_F(WebSocketManagerTest, KeysLostFromTheKeyringOfASignedInDeviceStopTheRetriesUntilTheUserActs) {
    test::LogCapture log;
    auto timing = test::DesktopHarness::shortTiming();
    timing.timers = timers.source();
    auto lost = makeDesktop(timing);
    lost->storeSignedInUser(kPhone, QStringLiteral("Desk"));
    lost->secureStorage->entries.clear();
    test::waitFor(lost->manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("Not reconnecting until the user acts.")); }));
    // Counted after the log line that ends the attempt, so a later rise could come from a retry
    // alone.
    const int accepted = relay.acceptedConnections();
    runDueTimers();
    EXPECT_FALSE(lost->manager().isConnecting()) << "no retry";
    EXPECT_EQ(relay.acceptedConnections(), accepted) << "no retry";
    EXPECT_TRUE(reconnectDelays(log).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("keys are missing from the system keyring")));
    EXPECT_FALSE(lost->manager().isOpen());

    // The user links again: the next connect goes through.
    lost->linkIdentity(identity);
    test::waitFor(lost->manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt));
    EXPECT_TRUE(test::waitUntil([&] { return lost->manager().isOpen(); }));
}

TEST_F(WebSocketManagerTest, AServerThatNeverOpensIsGivenUpAtTheLimit) {
    // Listens for TCP connections but does not answer the WebSocket handshake, so an open on it
    // neither succeeds nor fails by itself.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto timing = test::DesktopHarness::shortTiming();
    timing.openLimit = 50ms;
    test::LogCapture log;
    // Built directly rather than through makeDesktop because it needs an endpoint other than the
    // relay's. It also gets a preferences file of its own.
    test::DesktopHarness stuck(relay, tempPath(QStringLiteral("stuck.json")), timing,
                               ServerEndpoint::loopback(silent.serverPort()));
    stuck.linkIdentity(identity);
    test::waitFor(stuck.manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt));
    EXPECT_FALSE(stuck.manager().isConnecting());
    EXPECT_FALSE(stuck.manager().isOpen());
    // Running into the limit counts as a failed attempt and plans the first retry after 10 ms. No
    // event loop runs between waitFor and these checks, so that retry cannot have started yet and
    // `isConnecting` is still false.
    EXPECT_EQ(reconnectDelays(log), QList<int>{10});
}

TEST_F(WebSocketManagerTest, OneConnectAtATime) {
    auto first = manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt);
    // A QCoro task starts running when it is called, up to its first suspension, so the manager is
    // already connecting before anyone waits for the task.
    EXPECT_TRUE(manager().isConnecting());
    // Both calls return while the first attempt is still under way and open nothing of their own.
    // The connect after the open does nothing either, which is why one accepted connection is
    // expected at the end.
    test::waitFor(manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt));
    test::waitFor(manager().connectStoredUserIfAvailable());
    test::waitFor(std::move(first));
    EXPECT_TRUE(manager().isOpen());
    test::waitFor(manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt));
    EXPECT_EQ(relay.acceptedConnections(), 1);
}

TEST_F(WebSocketManagerTest, TheStoredUserConnectsOnlyWhenLinked) {
    // No user is stored yet, so nothing connects, but the contact is remembered: "420111" appears
    // in the registration below, ahead of the "420222" given with the second call.
    test::waitFor(manager().connectStoredUserIfAvailable({QStringLiteral("420111")}));
    EXPECT_EQ(relay.acceptedConnections(), 0);
    desktop->storeSignedInUser(kPhone, QStringLiteral("Stored Name"));
    desktop->preferences->setString(QStringLiteral("fcmToken"), QStringLiteral("push-1"));
    test::waitFor(manager().connectStoredUserIfAvailable({QStringLiteral("420222")}));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register")));
    EXPECT_EQ(lastRegister()["name"], "Stored Name");
    EXPECT_EQ(lastRegister()["fcmToken"], "push-1");
    EXPECT_EQ(lastRegister()["contacts"], RelayJson({"420111", "420222"}));
}

// The first registration after a link names no contact: the chats stored
// later are told with a registration of their own and their presence asked,
// once each; a list with nothing new sends nothing.
TEST_F(WebSocketManagerTest, ContactsStoredAfterTheOpenAreRegisteredAndTheirPresenceAsked) {
    desktop->preferences->setBool(QStringLiteral("status_sharing_enabled"), false);
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("request-all-statuses")));
    EXPECT_EQ(lastRegister()["contacts"], RelayJson::array());

    // "+420 111" is the first entry in another spelling, so this announces two contacts, not
    // three.
    manager().announceContacts({QStringLiteral("420111"), QStringLiteral("group_7"), QStringLiteral("+420 111")});
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register"), 2));
    EXPECT_EQ(lastRegister()["contacts"], RelayJson({"420111", "group_7"}));
    // The public key goes with the first registration of a connection. One that just adds contacts
    // leaves it out.
    EXPECT_FALSE(lastRegister().contains("publicKey"));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("request-all-statuses"), 2));
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("request-all-statuses")).back()["isOnline"], false);

    // The same chats again, in another order: nothing new, nothing sent.
    manager().announceContacts({QStringLiteral("group_7"), QStringLiteral("420111")});
    ASSERT_TRUE(desktop->flushToRelay());
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("register")).size(), 2u);
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("request-all-statuses")).size(), 2u);

    // This list leaves out "group_7" and brings one new number. The registration carries the whole
    // known set, so a contact missing from an announcement is kept; forgetContact is what removes
    // one.
    manager().announceContacts({QStringLiteral("420111"), QStringLiteral("420222")});
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register"), 3));
    EXPECT_EQ(lastRegister()["contacts"], RelayJson({"420111", "group_7", "420222"}));
}

TEST_F(WebSocketManagerTest, ContactsKnownBeforeTheOpenRideOnItsRegistration) {
    // Without a connection the contact is just remembered: no connection is opened for it and no
    // error is raised.
    manager().announceContacts({QStringLiteral("420111")});
    EXPECT_EQ(relay.acceptedConnections(), 0);
    desktop->storeSignedInUser(kPhone, QStringLiteral("Stored Name"));
    // The empty list does not clear the contact announced before.
    test::waitFor(manager().connectStoredUserIfAvailable({}));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register")));
    EXPECT_EQ(lastRegister()["contacts"], RelayJson({"420111"}));
    ASSERT_TRUE(desktop->flushToRelay());
    // One registration in total: a contact already named on the open is not announced a second
    // time afterwards.
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("register")).size(), 1u);
}

TEST_F(WebSocketManagerTest, ReRegistrationsCarryNoKeyAndSignTheKnownChallengeAgain) {
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    // The relay's own record of what it sent on this connection. The second registration must be
    // signed over that same text, since no new challenge is issued for it.
    const QString challenge = relay.challengeOf(relay.connectionIds()[0]);
    manager().resyncContacts({QStringLiteral("+420 999")});
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register"), 2));
    EXPECT_FALSE(lastRegister().contains("publicKey"));
    EXPECT_EQ(lastRegister()["contacts"], RelayJson({"420999"}));
    EXPECT_TRUE(CryptoUtils::verifySignature(challenge, identity.publicKey,
                                             QString::fromStdString(lastRegister()["authSignature"].get<std::string>())));

    test::waitFor(manager().updateFcmToken(QStringLiteral("push-2")));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register"), 3));
    EXPECT_EQ(lastRegister()["fcmToken"], "push-2");
    // The same token again changes nothing, so no fourth registration follows. The flush below
    // makes that count final.
    test::waitFor(manager().updateFcmToken(QStringLiteral("push-2")));
    ASSERT_TRUE(desktop->flushToRelay());
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("register")).size(), 3u);
}

TEST_F(WebSocketManagerTest, ANewPushTokenWhileConnectingRidesOnTheRegistration) {
    // Holds the registration back long enough for the token to change while the connect is under
    // way.
    relay.setChallengeDelay(30ms);
    auto connecting = manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt);
    test::waitFor(manager().updateFcmToken(QStringLiteral("push-3")));
    test::waitFor(std::move(connecting));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register")));
    ASSERT_TRUE(desktop->flushToRelay());
    // The changed token goes into the pending registration. Registering at once for the token
    // would have sent two frames.
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("register")).size(), 1u);
    EXPECT_EQ(lastRegister()["fcmToken"], "push-3");
}

TEST_F(WebSocketManagerTest, TheDeviceIdStaysAcrossRestarts) {
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    const auto first = lastRegister()["deviceId"];
    // The new desktop reads the same prefs.json, which is the one thing that carries the id over;
    // the identity has to be linked again by hand.
    desktop.reset();
    desktop = makeDesktop();
    desktop->linkIdentity(identity);
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    EXPECT_EQ(lastRegister()["deviceId"], first);
    // The id must also be a valid random UUID, not just any text that stays the same.
    EXPECT_EQ(QUuid::fromString(QString::fromStdString(first.get<std::string>())).version(), QUuid::Random);
}

TEST_F(WebSocketManagerTest, ABookkeepingThatCannotBeRestoredFailsTheConnectAndIsRetried) {
    // A file standing where the preferences folder should be: a new device
    // id cannot be saved.
    const QString folder = tempPath(QStringLiteral("prefs"));
    // Swaps the folder for an empty file of the same name. The file stays after `file` closes it,
    // so prefs.json can be neither written nor created below it until the file is removed.
    auto block = [&] {
        QDir(folder).removeRecursively();
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    auto broken = std::make_unique<test::DesktopHarness>(relay, folder + QStringLiteral("/prefs.json"));
    broken->linkIdentity(identity);
    block();
    // The failure reaches the caller of connect, unlike a refused connection, which ends the call
    // without an exception.
    EXPECT_ANY_THROW(test::waitFor(broken->manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt)));
    // The connecting mark has to be cleared on the way out of an exception as well. Left set, it
    // would turn later connects into calls that do nothing.
    EXPECT_FALSE(broken->manager().isConnecting());
    // Stored state is restored before the socket is opened, so a failure there reaches the relay
    // with nothing.
    EXPECT_EQ(relay.acceptedConnections(), 0);

    // A reconnect that meets the same failure plans the next one.
    QFile::remove(folder);
    ASSERT_TRUE(broken->connectAndRegister(kPhone));
    block();
    // Without a stored id the next attempt has to make a new one, and saving it fails because the
    // folder is blocked again.
    broken->preferences->remove(QStringLiteral("unique_device_id"));
    test::LogCapture log;
    relay.disconnectAll();
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("[Velorin WS] Reconnect failed:")); }));
    // 10 ms is the retry planned for the drop and 20 ms the one planned after that retry failed,
    // so the failed restore counts as an ordinary failed attempt.
    EXPECT_EQ(reconnectDelays(log), (QList<int>{10, 20}));
    // The id the failed restore made is held in memory, so the next attempt
    // gets through.
    ASSERT_TRUE(test::waitUntil([&] { return broken->manager().isOpen(); }));
}

TEST_F(WebSocketManagerTest, FramesAreHandledInArrivalOrderEvenBehindALongOne) {
    // The big frame's handling may take longer than the short release on a
    // loaded machine; the order is what this test is about.
    auto timing = test::DesktopHarness::shortTiming();
    timing.frameRelease = 60s;
    desktop.reset();
    desktop = makeDesktop(timing);
    desktop->linkIdentity(identity);
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    QStringList order;
    // Both `sync-data` and `sync-ids` frames come out of this one stream, so a single listener
    // sees their order relative to each other.
    QObject::connect(manager().events(), &WebSocketEventStreams::syncEvents, [&](const DecodedFrame &frame) {
        order.append(QString::fromStdString(frame.json().value("n", std::string())));
    });
    const int connection = relay.connectionIds()[0];
    RelayJson big = {{"type", "sync-data"}, {"n", "big"}, {"pad", std::string(40000, 'x')}};
    relay.sendRawText(connection, QString::fromStdString(big.dump()));
    for (const char *n : {"a", "b", "c"}) relay.sendToConnection(connection, RelayJson{{"type", "sync-ids"}, {"n", n}});
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (QStringList{"big", "a", "b", "c"}));
}

TEST_F(WebSocketManagerTest, AHandlerThatHangsHoldsTheQueueOnlyUntilTheRelease) {
    test::LogCapture log;
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    // Nothing opens this gate until the end of the test, and the desktop keeps the short release
    // time, so the queue can move on through the release alone.
    auto gate = std::make_shared<AsyncEvent>();
    desktop->messages->beforeEach = [gate](const QString &operation) -> QCoro::Task<void> {
        if (operation == QLatin1String("getMessageById")) co_await gate->wait();
    };
    QList<bool> typing;
    bool releasedBefore = false;
    QObject::connect(manager().events(), &WebSocketEventStreams::typingUpdates, [&](const TypingUpdate &update) {
        typing.append(update.isTyping);
        // Read at the moment the typing update arrives. Looking into the log after the wait could
        // not tell whether the release came before the update or later.
        releasedBefore = log.contains(QStringLiteral("[Velorin WS] Event queue error: "));
    });
    const int connection = relay.connectionIds()[0];
    // Handling this frame looks up message m1 and hangs there. The typing frame behind it needs no
    // lookup and shows when the queue moves again.
    relay.sendToConnection(connection, RelayJson{{"type", "pin-message"}, {"messageId", "m1"}, {"isPinned", true}});
    relay.sendToConnection(connection, RelayJson{{"type", "typing"}, {"from", "420111"}, {"isTyping", true}});
    ASSERT_TRUE(test::waitUntil([&] { return typing.size() == 1; }));
    EXPECT_TRUE(releasedBefore) << "the next frame passed the held one before its release";
    // The held frame finishes before the test ends.
    gate->set();
    ASSERT_TRUE(test::waitUntil([&] { return desktop->messages->calls.contains(QStringLiteral("getMessageById")); }));
}

TEST_F(WebSocketManagerTest, FramesThatArrivedBeforeADropAreHandledAfterIt) {
    ASSERT_NO_FATAL_FAILURE(restartWithPatientQueue());
    bool held = false;
    auto gate = holdMessageLookups(held);
    QList<bool> typing;
    collectTyping(typing);
    const int connection = relay.connectionIds()[0];
    relay.sendToConnection(connection, RelayJson{{"type", "pin-message"}, {"messageId", "m1"}, {"isPinned", true}});
    relay.sendToConnection(connection, RelayJson{{"type", "typing"}, {"from", "420111"}, {"isTyping", true}});
    ASSERT_TRUE(test::waitUntil([&] { return held; }));

    relay.disconnectAll();
    // The manager opens its second connection while a frame of the first is still held, so
    // reconnecting does not wait for the queue to drain.
    ASSERT_TRUE(test::waitUntil([&] { return relay.acceptedConnections() == 2 && manager().isOpen(); }));
    // The drop neither loses the waiting typing frame nor lets it overtake the held one.
    EXPECT_TRUE(typing.isEmpty());
    gate->set();
    ASSERT_TRUE(test::waitUntil([&] { return typing.size() == 1; }));
    // The new connection's challenge queued behind them; its registration
    // ends the work this test started.
    EXPECT_TRUE(relay.waitForReceived(QStringLiteral("register"), 2));
}

TEST_F(WebSocketManagerTest, ARelayThatSendsFasterThanFramesAreHandledIsDroppedAndReachedAgain) {
    test::LogCapture log;
    auto timing = test::DesktopHarness::shortTiming();
    // Small enough for a few frames to fill, and counted in bytes of the text in memory, not in
    // characters.
    timing.backlogLimitBytes = 64 * 1024;
    ASSERT_NO_FATAL_FAILURE(restartWithPatientQueue(timing));
    bool held = false;
    auto gate = holdMessageLookups(held);
    QList<bool> typing;
    collectTyping(typing);
    const int connection = relay.connectionIds()[0];
    relay.sendToConnection(connection, RelayJson{{"type", "pin-message"}, {"messageId", "m1"}, {"isPinned", true}});
    // The flood starts once the queue is known to be stuck. Before that, frames could be handled
    // as they came and the backlog might not reach the limit.
    ASSERT_TRUE(test::waitUntil([&] { return held; }));
    // Each frame is 20 KB of text as the program holds it: three fit under
    // the limit, the fourth does not.
    const RelayJson padded{{"type", "typing"}, {"from", "420111"}, {"isTyping", true}, {"pad", std::string(10000, 'x')}};
    // QString stores two bytes per character, so a frame of about 10,060 characters takes some
    // 20,100 bytes. Three make about 60,300, below the limit of 65,536; a fourth would bring it to
    // about 80,500 and breaks the connection.
    for (int n = 0; n < 4; ++n) relay.sendToConnection(connection, padded);

    ASSERT_TRUE(test::waitUntil([&] { return relay.acceptedConnections() == 2 && manager().isOpen(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin WS] Frames arrive faster than they can be handled; connecting again.")));
    gate->set();
    // What was queued before the drop is still handled; the rest is gone
    // with the old connection.
    ASSERT_TRUE(test::waitUntil([&] { return typing.size() == 3; }));
    // A frame of the new connection queues behind whatever was kept.
    relay.sendToConnection(relay.connectionIds().back(),
                           RelayJson{{"type", "typing"}, {"from", "420111"}, {"isTyping", false}});
    // Waits for at least four updates, not exactly four: had the frame over the limit been kept,
    // the list would read true four times and the comparison below would fail.
    ASSERT_TRUE(test::waitUntil([&] { return typing.size() >= 4; }));
    EXPECT_EQ(typing, (QList<bool>{true, true, true, false}));
    EXPECT_TRUE(relay.waitForReceived(QStringLiteral("register"), 2));
}

// A peer floods call frames far past their bound, each alone more than the
// backlog holds: they go as they come, and the connection stays.
TEST_F(WebSocketManagerTest, CallFramesLongerThanTheirTypeTakesAreDroppedAsTheyArriveAndCostNoConnection) {
    test::LogCapture log;
    auto timing = test::DesktopHarness::shortTiming();
    timing.backlogLimitBytes = 64 * 1024;
    ASSERT_NO_FATAL_FAILURE(restartWithPatientQueue(timing));
    QList<bool> typing;
    collectTyping(typing);
    const int connection = relay.connectionIds()[0];
    // The padding alone fills the longest length allowed for a call description, so with the JSON
    // around it each frame is over the bound.
    const std::string pad(WebSocketFrameDispatcher::kMaxCallDescriptionFrameChars, 'x');
    for (const char *type : {"call-ice", "call-offer", "call-answer", "call-end"})
        relay.sendToConnection(connection, RelayJson{{"type", type}, {"from", "420111"}, {"pad", pad}});
    relay.sendToConnection(connection, RelayJson{{"type", "typing"}, {"from", "420111"}, {"isTyping", true}});

    // Ends on either outcome, so a wrongly dropped connection fails the next line at once instead
    // of running into the time limit.
    ASSERT_TRUE(test::waitUntil([&] { return !typing.isEmpty() || relay.acceptedConnections() > 1; }));
    EXPECT_EQ(relay.acceptedConnections(), 1);
    EXPECT_EQ(typing, QList<bool>{true});
    // One line for each of the four frame types sent.
    EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] A frame longer than its type takes was dropped.")), 4);
    EXPECT_FALSE(log.contains(QStringLiteral("[Velorin WS] Frames arrive faster than they can be handled;")));
}

TEST_F(WebSocketManagerTest, BinaryAndBrokenFramesAreDroppedAndTheQueueGoesOn) {
    test::LogCapture log;
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    QList<bool> online;
    QObject::connect(manager().events(), &WebSocketEventStreams::aiStatusUpdates, [&](bool value) { online.append(value); });
    const int connection = relay.connectionIds()[0];
    // Four unusable frames in a row: binary data, text that is not JSON, JSON that is not an
    // object, and an object whose type is not a string.
    relay.sendBinary(connection, QByteArray("\x01\x02", 2));
    relay.sendRawText(connection, QStringLiteral("not json"));
    relay.sendRawText(connection, QStringLiteral("[1,2]"));
    relay.sendRawText(connection, QStringLiteral(R"({"type":7})"));
    // Sent last on the same connection, so its arrival shows that the four before it have been
    // dealt with and that none of them blocked the queue.
    relay.sendToConnection(connection, RelayJson{{"type", "ai-status"}, {"online", true}});
    ASSERT_TRUE(test::waitUntil([&] { return online.size() == 1; }));
    // Just one of the four is reported as a queue error; the others are dropped without that line.
    EXPECT_EQ(log.count(QStringLiteral("[Velorin WS] Event queue error: ")), 1);
    EXPECT_TRUE(manager().isOpen());
}

TEST_F(WebSocketManagerTest, SentFramesAreMeteredAndAFailedDeliveryAckWaitsForTheFlush) {
    QList<TrafficUpdate> traffic;
    QObject::connect(manager().events(), &WebSocketEventStreams::trafficUpdates,
                     [&](const TrafficUpdate &update) { traffic.append(update); });
    // There is no connection yet, so the confirmation cannot be sent and is kept as a pending
    // delivery.
    manager().outgoing()->sendDeliveryConfirmation(QStringLiteral("m-1"), QStringLiteral("+420 111"));
    EXPECT_TRUE(manager().pendingDeliveries()->isNotEmpty());
    // Traffic is metered for what was really sent, and a frame that was merely kept does not
    // count.
    EXPECT_TRUE(traffic.isEmpty());

    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    manager().flushPendingDeliveries();
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("delivery-ack")));
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("delivery-ack"))[0]["messageId"], "m-1");
    // The flush takes the entry out of the pending list, so the next flush does not send it again.
    EXPECT_FALSE(manager().pendingDeliveries()->isNotEmpty());
    ASSERT_FALSE(traffic.isEmpty());
    EXPECT_TRUE(traffic.first().isUploading);
}

TEST_F(WebSocketManagerTest, RetryingPendingSendsNeedsAnOpenConnection) {
    // Returns without an error and without touching the repository, since no connection is open.
    test::waitFor(manager().retryPendingNow());
    EXPECT_EQ(desktop->messages->resendMessagesCount, 0);
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    // The open itself triggers one resend. Waiting for it first makes the second one below the
    // result of the explicit call.
    ASSERT_TRUE(test::waitUntil([&] { return desktop->messages->resendMessagesCount == 1; }));
    test::waitFor(manager().retryPendingNow());
    EXPECT_EQ(desktop->messages->resendMessagesCount, 2);
}

TEST_F(WebSocketManagerTest, ForgettingAContactDropsItAndItsSessions) {
    ASSERT_TRUE(desktop->connectAndRegister(kPhone, QStringLiteral("Desk"),
                                            {QStringLiteral("420111"), QStringLiteral("group_1")}));
    manager().forgetContact(QStringLiteral("+420 111"));
    // The contact is gone as soon as the call returns, while its sessions are forgotten
    // asynchronously, hence the wait that follows.
    EXPECT_EQ(manager().contactSet(), QStringList{QStringLiteral("group_1")});
    ASSERT_TRUE(test::waitUntil([&] { return !desktop->cipher->forgotten.isEmpty(); }));
    // The cipher gets the number in its digits form, although it was passed in as "+420 111", and
    // the group is not touched.
    EXPECT_EQ(desktop->cipher->forgotten, QStringList{QStringLiteral("420111")});
}

TEST_F(WebSocketManagerTest, APublicationStartedOnOpenHoldsThePrekeyServiceUntilItEnds) {
    // The key comes from a coroutine, so the database is not ready at once; this gives the test
    // time to let go of the service while its publication is still running.
    AppDatabase database(tempPath(QStringLiteral("keys.sqlite")), []() -> QCoro::Task<QString> {
        co_return QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    });
    auto service = std::make_shared<PrekeyService>(database.cryptoSessionDao(),
                                                   std::make_shared<test::FakeIdentityKeys>(identity),
                                                   manager().prekeyApi(), desktop->preferences);
    // Observes the service without keeping it alive. The strong reference moves into the manager
    // on the next line, so from here on the test holds none.
    const std::weak_ptr<PrekeyService> watched = service;
    manager().setPrekeyService(std::move(service));

    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    // The publication waits for the database; every other holder lets go.
    manager().setPrekeyService(nullptr);
    EXPECT_FALSE(watched.expired()) << "the running publication holds the service";

    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("publish-prekeys")));
    // The publication must also let go once it has ended. The service works on the DAO of a
    // database local to this test, so it should be gone before the test returns.
    ASSERT_TRUE(test::waitUntil([&] { return watched.expired(); }));
}

TEST_F(WebSocketManagerTest, DisposeEndsEverything) {
    test::LogCapture log;
    restartOnManualTimers();
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    // Fetched before the dispose, so the test can ask a holder from outside whether publishing is
    // still possible afterwards.
    auto prekeys = manager().prekeyApi();
    manager().dispose();
    EXPECT_FALSE(manager().isOpen());
    EXPECT_FALSE(prekeys->canPublish());
    EXPECT_TRUE(manager().events()->isClosed());
    // The manager reports itself closed right away, while the relay learns of it a moment later.
    ASSERT_TRUE(test::waitUntil([&] { return relay.connectionIds().isEmpty(); }));
    runDueTimers();
    EXPECT_FALSE(manager().isConnecting());
    // A close made by dispose is not treated as a drop, so no retry is even planned.
    EXPECT_TRUE(reconnectDelays(log).isEmpty());
    EXPECT_EQ(relay.acceptedConnections(), 1);
}

// A registration waiting for the server's challenge ends with its connection
// instead of holding it, and what it reaches, until the challenge limit.
TEST_F(WebSocketManagerTest, DisposeEndsARegistrationThatWaitsForItsChallenge) {
    relay.setSendChallenge(false);
    auto timing = test::DesktopHarness::shortTiming();
    // With a day to wait, the limit cannot be what ends the registration within this test.
    timing.challengeLimit = 24h;
    desktop.reset();
    desktop = makeDesktop(timing);
    desktop->linkIdentity(identity);
    auto repository = std::make_shared<test::FakeMessageRepository>();
    const std::weak_ptr<test::FakeMessageRepository> watched = repository;
    // The manager becomes the sole strong holder here. Whatever else still reaches the repository
    // after the desktop is gone would keep `watched` from expiring.
    manager().setMessageRepository(std::move(repository));

    const QStringList noContacts;
    // Started without anyone waiting for it, because the call would not finish while the
    // registration waits for its challenge.
    detach(manager().connect(kPhone, QStringLiteral("Desk"), std::nullopt, std::nullopt, noContacts), "[test]");
    // Open describes the socket, not the registration: it is already true although no register
    // frame has been sent.
    ASSERT_TRUE(test::waitUntil([&] { return manager().isOpen(); }));
    ASSERT_TRUE(desktop->flushToRelay());
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("register")).empty()) << "the registration waits";

    desktop.reset();
    EXPECT_TRUE(test::waitUntil([&] { return watched.expired(); })) << "the waiting registration let its connection go";
    // The registration ended by being given up, not by going out unsigned at the last moment.
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("register")).empty());
}

} // namespace
} // namespace velorin
