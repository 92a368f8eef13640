/*
 * Runs the message transport against a live relay, first without a connection and then over a
 * registered one. A transport holds the connection manager and the list of pending deliveries, and
 * it finds the connection when a call is made, not when it is built. Without a connection the
 * sends return false and leave the work to the caller, while a delivery confirmation is parked in
 * the pending list. With one, the tests read the frames back from the relay by type.
 */
#include "infra/websocket/websocket_message_transport.h"

#include "core/crypto/crypto_utils.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "models/pending_delivery.h"
#include "support/desktop/desktop_harness.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

const QString kPhone = QStringLiteral("420777123456");

class MessageTransportTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The relay has to be listening before the desktop is built on it. A fatal failure here
        // also keeps the test body from running with a null desktop.
        ASSERT_TRUE(relay.listen());
        desktop = std::make_unique<test::DesktopHarness>(relay, tempPath(QStringLiteral("prefs.json")));
        desktop->linkIdentity(CryptoUtils::generateKeyPair());
    }
    // The same list is handed to the transports under test, so whatever they park shows up here.
    PendingDelivery &pending() { return *desktop->manager().pendingDeliveries(); }

    // Declared before the desktop so that it is destroyed after it, since the desktop is built
    // with a reference to the relay.
    test::RelayServer relay;
    std::unique_ptr<test::DesktopHarness> desktop;
};

TEST_F(MessageTransportTest, WithoutASocketNothingIsSentAndTheCallerKeepsTheWork) {
    WebSocketMessageTransport transport(&desktop->manager(), desktop->manager().pendingDeliveries());
    OutgoingMessage message;
    message.messageId = QStringLiteral("m-1");
    message.to = QStringLiteral("420111");
    EXPECT_FALSE(transport.sendMessage(message));
    EXPECT_FALSE(transport.sendVoteRequest(QStringLiteral("m-1"), QStringLiteral("a"), QStringLiteral("420111")));
    EXPECT_FALSE(transport.sendPinRequest(true, QStringLiteral("m-1"), QStringLiteral("420111")));
    EXPECT_FALSE(transport.sendDeleteRequest(QStringLiteral("m-1"), QStringLiteral("420111")));
    EXPECT_FALSE(transport.sendEditRequest(true, QStringLiteral("m-1"), QStringLiteral("x"), QStringLiteral("420111")));
    EXPECT_FALSE(transport.sendReaction(QStringLiteral("👍"), QStringLiteral("m-1"), QStringLiteral("420111")));
    // The phone is parked as digits only, so "+420 111" comes back as 420111.
    transport.sendDeliveryConfirmation(QStringLiteral("m-1"), QStringLiteral("+420 111"));
    EXPECT_EQ(pending().consumeAll(),
              (QList<PendingDelivery::Ack>{{QStringLiteral("420111"), QStringLiteral("m-1")}}));

    // A null manager counts as having no connection. The list was emptied by the previous
    // consumeAll, so only m-2 may appear in it.
    WebSocketMessageTransport orphan(nullptr, desktop->manager().pendingDeliveries());
    EXPECT_FALSE(orphan.sendMessage(message));
    orphan.sendDeliveryConfirmation(QStringLiteral("m-2"), QStringLiteral("420111"));
    EXPECT_EQ(pending().consumeAll(),
              (QList<PendingDelivery::Ack>{{QStringLiteral("420111"), QStringLiteral("m-2")}}));
}

TEST_F(MessageTransportTest, EachOperationWritesItsFrameOverTheCurrentConnection) {
    // Built before the connection exists, which shows that the transport does not capture a
    // connection in its constructor.
    WebSocketMessageTransport transport(&desktop->manager(), desktop->manager().pendingDeliveries());
    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    OutgoingMessage message;
    message.messageId = QStringLiteral("m-1");
    message.to = QStringLiteral("420111");
    message.text = QStringLiteral("sealed");
    EXPECT_TRUE(transport.sendMessage(message));
    // The edit frame says it is sealed whatever the caller passed.
    EXPECT_TRUE(transport.sendEditRequest(false, QStringLiteral("m-1"), QStringLiteral("x"), QStringLiteral("420111")));
    EXPECT_TRUE(transport.sendReaction(QStringLiteral("👍"), QStringLiteral("m-1"), QStringLiteral("420111")));
    transport.sendReadConfirmation(QStringLiteral("m-9"), QStringLiteral("420111"));
    transport.sendDeliveryConfirmation(QStringLiteral("m-9"), QStringLiteral("420111"));
    // Frames reach the relay asynchronously. Waiting for each type here keeps the [0] lookups
    // below from indexing an empty list.
    for (const char *type : {"message", "message-edit", "reaction", "read-ack", "delivery-ack"})
        ASSERT_TRUE(relay.waitForReceived(QString::fromLatin1(type))) << type;
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("message-edit"))[0]["isEncrypted"], true);
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("message"))[0]["from"], kPhone.toStdString());

    // After a reconnect the frames carry the phone of the new connection.
    test::waitFor(desktop->manager().disconnect());
    ASSERT_TRUE(desktop->connectAndRegister(QStringLiteral("420777000999")));
    EXPECT_TRUE(transport.sendMessage(message));
    // The count includes the message sent before the reconnect, so the frame of the new connection
    // is the second one, at index 1.
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("message"), 2));
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("message"))[1]["from"], "420777000999");
}

} // namespace
} // namespace velorin
