#include "infra/desktop/single_instance_guard.h"

#include "support/wait_for.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <future>
#include <vector>

using namespace std::chrono_literals;

namespace velorin {
namespace {

// Limits far beyond any wait of these tests, so that no outcome races the
// clock on a loaded machine; the tests that are about a limit shorten it.
SingleInstanceGuard::Timing patientTiming() {
    SingleInstanceGuard::Timing timing;
    timing.askLimit = 30s;
    timing.connectionLifetime = 60s;
    return timing;
}

// A later start runs its blocking claim on a thread of its own, as a second
// process would, so the first instance's event loop can answer it.
SingleInstanceGuard::Claim claimFromAnotherProcess(quint16 port, SingleInstanceGuard::Timing timing = patientTiming()) {
    auto claim = std::async(std::launch::async, [port, timing] {
        SingleInstanceGuard later(port, timing);
        return later.claim();
    });
    EXPECT_TRUE(test::waitUntil([&] { return claim.wait_for(0s) == std::future_status::ready; }, 40s));
    return claim.get();
}

class FirstInstance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(guard.claim(), SingleInstanceGuard::Claim::FirstInstance) << guard.errorString().toStdString();
        QObject::connect(&guard, &SingleInstanceGuard::showRequested, [this] { ++shows; });
    }

    SingleInstanceGuard::Timing shortLifetime() {
        SingleInstanceGuard::Timing timing;
        timing.connectionLifetime = 50ms;
        return timing;
    }

    SingleInstanceGuard guard{0, patientTiming()};
    int shows = 0;
};

TEST_F(FirstInstance, ALaterStartIsToldToEndAndTheWindowComesForwardOnce) {
    EXPECT_EQ(claimFromAnotherProcess(guard.port()), SingleInstanceGuard::Claim::OtherInstanceShown);
    EXPECT_TRUE(test::waitUntil([&] { return guard.openConnections() == 0; }));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(guard.claim(), SingleInstanceGuard::Claim::FirstInstance);

    QTcpServer intruder;
    EXPECT_FALSE(intruder.listen(QHostAddress::LocalHost, guard.port()));
}

// What a local client sends, chunk by chunk, and what it must get.
struct ClientCase {
    const char *name;
    std::vector<QByteArray> chunks;
    int shows;
    QByteArray answer;
};

class ClientMessages : public FirstInstance, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(ClientMessages, OnlyTheExactRequestShowsTheWindowAndEveryConnectionIsClosedByTheInstance) {
    const auto &param = GetParam();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, guard.port());
    ASSERT_TRUE(client.waitForConnected(5000));
    for (const auto &chunk : param.chunks) {
        client.write(chunk);
        client.flush();
        ASSERT_TRUE(test::waitUntil([&] { return client.bytesToWrite() == 0; }));
        test::processEventsUntil([] { return false; }, 20);
    }
    QByteArray answer;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { answer += client.readAll(); });
    EXPECT_TRUE(test::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    answer += client.readAll();
    EXPECT_EQ(shows, param.shows);
    EXPECT_EQ(answer, param.answer);
    EXPECT_TRUE(test::waitUntil([&] { return guard.openConnections() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    SingleInstanceGuard, ClientMessages,
    ::testing::Values(ClientCase{"Show", {"show"}, 1, "shown"},
                      ClientCase{"ShowInTwoChunks", {"sh", "ow"}, 1, "shown"},
                      ClientCase{"ShowTwiceInOneChunk", {"showshow"}, 0, ""},
                      ClientCase{"ShowWithLineEnd", {"show\n"}, 0, ""},
                      ClientCase{"UpperCase", {"SHOW"}, 0, ""},
                      ClientCase{"OtherWordOfTheSameLength", {"shoe"}, 0, ""},
                      ClientCase{"NotAPrefix", {"GET / HTTP/1.1\r\n"}, 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FirstInstance, AConnectionThatSendsNothingIsClosedAfterItsLifetime) {
    SingleInstanceGuard shortLived(0, shortLifetime());
    ASSERT_EQ(shortLived.claim(), SingleInstanceGuard::Claim::FirstInstance);
    int shortLivedShows = 0;
    QObject::connect(&shortLived, &SingleInstanceGuard::showRequested, [&] { ++shortLivedShows; });

    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, shortLived.port());
    ASSERT_TRUE(silent.waitForConnected(5000));
    EXPECT_TRUE(test::waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(test::waitUntil([&] { return shortLived.openConnections() == 0; }));
    EXPECT_EQ(shortLivedShows, 0);
}

TEST_F(FirstInstance, ConnectionsBeyondTheLimitAreDroppedAtTheDoor) {
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < SingleInstanceGuard::kMaxOpenConnections; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, guard.port());
        ASSERT_TRUE(idle.back()->waitForConnected(5000));
    }
    ASSERT_TRUE(test::waitUntil([&] { return guard.openConnections() == SingleInstanceGuard::kMaxOpenConnections; }));

    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, guard.port());
    EXPECT_TRUE(test::waitUntil([&] { return extra.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(guard.openConnections(), SingleInstanceGuard::kMaxOpenConnections);

    idle.clear();
    EXPECT_TRUE(test::waitUntil([&] { return guard.openConnections() == 0; }));
    EXPECT_EQ(shows, 0);
}

// Something other than this program on the port: the later start must not
// take it for a running instance.
struct HolderCase {
    const char *name;
    QByteArray answer; // empty: accepts and stays silent
};

class PortHolders : public ::testing::TestWithParam<HolderCase> {};

TEST_P(PortHolders, ALaterStartLearnsThatAnotherProgramHoldsThePort) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QByteArray answer = GetParam().answer;
    QObject::connect(&holder, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = holder.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                socket->readAll();
                if (!answer.isEmpty()) socket->write(answer);
            });
    });
    SingleInstanceGuard::Timing timing;
    timing.askLimit = 200ms;
    EXPECT_EQ(claimFromAnotherProcess(holder.serverPort(), timing), SingleInstanceGuard::Claim::PortHeldByOtherProgram);
}

INSTANTIATE_TEST_SUITE_P(SingleInstanceGuard, PortHolders,
                         ::testing::Values(HolderCase{"SilentAcceptor", ""}, HolderCase{"OtherAnswer", "nope!"},
                                           HolderCase{"ShortAnswer", "show"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace velorin

namespace velorin {
namespace {

TEST(SingleInstancePort, TheEnvironmentNamesAnotherPortOnlyWithAValidNumber) {
    const struct {
        const char *value;
        quint16 port;
    } cases[] = {{nullptr, 48756}, {"5000", 5000}, {"65535", 65535}, {"0", 48756},
                 {"65536", 48756}, {"-1", 48756}, {"port", 48756}, {"", 48756}};
    for (const auto &c : cases) {
        if (c.value)
            qputenv("VELORIN_INSTANCE_PORT", c.value);
        else
            qunsetenv("VELORIN_INSTANCE_PORT");
        EXPECT_EQ(SingleInstanceGuard::configuredPort(), c.port) << (c.value ? c.value : "(unset)");
    }
    qunsetenv("VELORIN_INSTANCE_PORT");
}

} // namespace
} // namespace velorin
