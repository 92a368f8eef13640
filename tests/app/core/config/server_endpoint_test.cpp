#include "core/config/server_endpoint.h"

#include "velorin_build_config.h"

#include <gtest/gtest.h>

#include <optional>

namespace velorin {
namespace {

constexpr const char *kVariable = "VELORIN_LOOPBACK_SERVER_PORT";

TEST(ServerEndpointTest, ALoopbackPortIsADecimalNumberFromOneTo65535) {
    struct Case {
        const char *value;
        std::optional<quint16> port;
        bool error;
    };
    const Case cases[] = {
        {"", std::nullopt, false},   {"1", 1, false},           {"8080", 8080, false},
        {"65535", 65535, false},     {"0", std::nullopt, true}, {"65536", std::nullopt, true},
        {"99999", std::nullopt, true}, {"-1", std::nullopt, true}, {"+80", std::nullopt, true},
        {" 80", std::nullopt, true}, {"80 ", std::nullopt, true}, {"0x50", std::nullopt, true},
        {"80a", std::nullopt, true}, {"port", std::nullopt, true}, {"123456", std::nullopt, true},
    };
    for (const auto &c : cases) {
        const auto parsed = ServerEndpoint::parseLoopbackPort(QString::fromLatin1(c.value));
        EXPECT_EQ(parsed.port, c.port) << c.value;
        EXPECT_EQ(!parsed.error.isEmpty(), c.error) << c.value;
        if (c.error) {
            EXPECT_TRUE(parsed.error.contains(QString::fromLatin1(c.value))) << c.value;
        }
    }
}

class ConfiguredEndpointTest : public ::testing::Test {
protected:
    void TearDown() override { qunsetenv(kVariable); }
};

TEST_F(ConfiguredEndpointTest, AValidPortPointsEveryCallAtTheLoopbackRelayWhereTheBuildAllowsIt) {
    qputenv(kVariable, "4567");
    const auto endpoint = ServerEndpoint::configured();
    if (!VELORIN_ALLOW_LOOPBACK_SERVER) {
        EXPECT_TRUE(endpoint.isSecure());
        EXPECT_EQ(endpoint.host(), ServerEndpoint::production().host());
        return;
    }
    EXPECT_FALSE(endpoint.isSecure());
    EXPECT_EQ(endpoint.webSocketUrl().toString(), QStringLiteral("ws://127.0.0.1:4567/socket.io/?EIO=4&transport=websocket"));
    EXPECT_EQ(endpoint.restUrl(QStringLiteral("/api/upload")).toString(), QStringLiteral("http://127.0.0.1:4567/api/upload"));
}

TEST_F(ConfiguredEndpointTest, NoValueOrABadOneKeepsTheBuildsHostOverTls) {
    for (const char *value : {"", "0", "not-a-port", "70000"}) {
        qputenv(kVariable, value);
        const auto endpoint = ServerEndpoint::configured();
        EXPECT_TRUE(endpoint.isSecure()) << value;
        EXPECT_EQ(endpoint.host(), ServerEndpoint::production().host()) << value;
        EXPECT_TRUE(endpoint.webSocketUrl().toString().startsWith(QStringLiteral("wss://"))) << value;
    }
}

} // namespace
} // namespace velorin
