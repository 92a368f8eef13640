/*
 * Runs WebSocketChannel against a relay server on this machine and checks its life from opening to
 * its end. An open either completes or throws ConnectionException, whether it is refused, runs out
 * of time or loses its channel. Afterwards text arrives through textReceived, and ended tells that
 * the connection was lost, but not that the program closed it. Tests that look at these signals
 * call watch before they open. One further test pins down the addresses that ServerEndpoint
 * builds.
 */
#include "core/utils/websocket_channel.h"

#include "core/config/server_endpoint.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

// The relay starts listening in SetUp, so url() can be asked for its port only from then on.
class WebSocketChannelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(relay.listen()); }

    QUrl url() const { return ServerEndpoint::loopback(relay.port()).webSocketUrl(); }

    // Counts what the channel signals.
    void watch() {
        // The channel is also the context object, so both connections go when it is destroyed.
        QObject::connect(channel.get(), &WebSocketChannel::textReceived, channel.get(),
                         [this](const QString &text) { texts.append(text); });
        QObject::connect(channel.get(), &WebSocketChannel::ended, channel.get(), [this] { ++endedCount; });
    }

    test::RelayServer relay;
    std::shared_ptr<WebSocketChannel> channel = WebSocketChannel::create();
    QStringList texts;
    int endedCount = 0;
};

TEST_F(WebSocketChannelTest, OpensSendsAndReceivesTextFrames) {
    // Sending before the channel is open is refused with false and does not throw.
    EXPECT_FALSE(channel->send(QStringLiteral("{}")));
    watch();
    test::waitFor(channel->open(url(), 2s));
    EXPECT_TRUE(channel->isOpen());
    // The relay greets every connection with a challenge.
    ASSERT_TRUE(test::waitUntil([&] { return texts.size() == 1; }));
    EXPECT_TRUE(texts[0].contains(QStringLiteral("auth-challenge")));

    EXPECT_TRUE(channel->send(QStringLiteral(R"({"type":"prekey-count"})")));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("prekey-count")));
}

TEST_F(WebSocketChannelTest, TheServerClosingEndsTheChannelOnce) {
    watch();
    test::waitFor(channel->open(url(), 2s));
    relay.disconnectAll();
    // The socket's error and its disconnection are told in one pass, as it
    // goes: a second end would have come with the first.
    ASSERT_TRUE(test::waitUntil([&] { return endedCount > 0; }));
    EXPECT_EQ(endedCount, 1);
    EXPECT_FALSE(channel->isOpen());
    EXPECT_FALSE(channel->send(QStringLiteral("{}")));
}

TEST_F(WebSocketChannelTest, ClosingItselfIsQuiet) {
    watch();
    test::waitFor(channel->open(url(), 2s));
    // The client can be open before the relay has listed the connection. Without this wait the
    // check for an empty list below could pass too early.
    ASSERT_TRUE(test::waitUntil([&] { return relay.connectionIds().size() == 1; }));
    texts.clear();
    test::waitFor(channel->closeQuietly(2s));
    EXPECT_TRUE(test::waitUntil([&] { return relay.connectionIds().isEmpty(); }));
    relay.sendToAccount(QStringLiteral("1"), test::RelayJson::object());
    EXPECT_EQ(endedCount, 0);
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_FALSE(channel->send(QStringLiteral("{}")));
}

TEST_F(WebSocketChannelTest, ARefusedConnectionFailsTheOpen) {
    relay.setRefuseConnections(true);
    EXPECT_THROW(test::waitFor(channel->open(url(), 2s)), ConnectionException);
}

TEST_F(WebSocketChannelTest, AServerThatNeverAnswersFailsTheOpenAtTheLimit) {
    // The system completes the TCP connection for a listening socket, but nobody answers the
    // WebSocket handshake. The open can thus end only by its 100 ms limit.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    EXPECT_THROW(test::waitFor(channel->open(ServerEndpoint::loopback(silent.serverPort()).webSocketUrl(), 100ms)),
                 ConnectionException);
}

TEST_F(WebSocketChannelTest, TheChannelMayGoWhileItOpens) {
    // The task is already running when the test drops its reference to the channel. The waiting
    // caller must get an exception and not hang.
    auto opening = channel->open(url(), 2s);
    channel.reset();
    EXPECT_THROW(test::waitFor(std::move(opening)), ConnectionException);
}

TEST(ServerEndpoint, TheProgramTalksTlsAndTestsTalkToThisMachineOnly) {
    const auto production = ServerEndpoint::production().webSocketUrl();
    EXPECT_EQ(production.scheme(), QStringLiteral("wss"));
    EXPECT_FALSE(production.host().isEmpty());
    EXPECT_EQ(production.path(), QStringLiteral("/socket.io/"));
    EXPECT_EQ(production.query(), QStringLiteral("EIO=4&transport=websocket"));
    // The loopback address uses plain ws and http with a given port; the path and query are the
    // same as in production.
    EXPECT_EQ(ServerEndpoint::loopback(4321).webSocketUrl().toString(),
              QStringLiteral("ws://127.0.0.1:4321/socket.io/?EIO=4&transport=websocket"));

    EXPECT_EQ(ServerEndpoint::production().restBase(), QStringLiteral("https://") + ServerEndpoint::production().host());
    EXPECT_EQ(ServerEndpoint::production().restUrl(QStringLiteral("/api/photo")).scheme(), QStringLiteral("https"));
    EXPECT_EQ(ServerEndpoint::loopback(4321).restUrl(QStringLiteral("/api/upload")).toString(),
              QStringLiteral("http://127.0.0.1:4321/api/upload"));
}

// A hostile relay's oversized message ends the connection before the
// channel holds it; a message of a size the program is really sent arrives.
TEST_F(WebSocketChannelTest, AMessageLongerThanTheLimitEndsTheConnectionUnread) {
    // The relay addresses raw text by connection id, so the id is collected as the client
    // connects.
    QList<int> connections;
    QObject::connect(&relay, &test::RelayServer::clientConnected, channel.get(),
                     [&](int connectionId) { connections.append(connectionId); });
    watch();
    test::waitFor(channel->open(url(), 2s));
    // The relay's greeting is the first text, so the messages sent below are counted from the
    // second on.
    ASSERT_TRUE(test::waitUntil([&] { return connections.size() == 1 && texts.size() == 1; }));

    // 1024 * 1024 ASCII letters are 1048576 bytes, one for each character.
    const QString legitimate(1024 * 1024, QLatin1Char('a'));
    relay.sendRawText(connections[0], legitimate);
    ASSERT_TRUE(test::waitUntil([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts[1].size(), legitimate.size());

    // One byte over the limit, the smallest message that must be turned away.
    relay.sendRawText(connections[0], QString(WebSocketChannel::kMaxIncomingBytes + 1, QLatin1Char('b')));
    // Sending and receiving this much text can take a while, hence the longer wait.
    EXPECT_TRUE(test::waitUntil([&] { return endedCount == 1; }, 30s));
    EXPECT_EQ(texts.size(), 2) << "the oversized message was taken";
}

} // namespace
} // namespace velorin
