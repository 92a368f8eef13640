/*
 * Checks how ServerEndpoint finds the server's address and tells which URLs belong to it. The
 * normal address is the build's host over TLS; a port in an environment variable points the calls
 * at a relay on the same machine instead, where the build allows that. A port that cannot be used
 * leaves the normal address in place and is reported as an error text. The tests go from the bare
 * text of the port, through the environment, to the finished URLs.
 */
#include "core/config/server_endpoint.h"

#include "velorin_build_config.h"

#include <gtest/gtest.h>

#include <optional>

namespace velorin {
namespace {

constexpr const char *kVariable = "VELORIN_LOOPBACK_SERVER_PORT";

// Just plain digits count. Lenient number conversions accept a plus sign or spaces around the
// number, so those cases are listed as errors. 65536 is one past the largest quint16 and would
// turn into 0 if it were narrowed before the range check. An empty text is neither a port nor an
// error.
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
            // The message has to quote the value, so that whoever set it can see what was read.
            EXPECT_TRUE(parsed.error.contains(QString::fromLatin1(c.value))) << c.value;
        }
    }
}

class ConfiguredEndpointTest : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so one left behind would steer the tests that run
    // afterwards. TearDown also runs when an assertion has failed.
    void TearDown() override { qunsetenv(kVariable); }
};

TEST_F(ConfiguredEndpointTest, AValidPortPointsEveryCallAtTheLoopbackRelayWhereTheBuildAllowsIt) {
    qputenv(kVariable, "4567");
    const auto endpoint = ServerEndpoint::configured();
    // In a build that does not allow the relay the variable must have no effect, so there the same
    // port is expected to leave the production host and TLS as they are.
    if (!VELORIN_ALLOW_LOOPBACK_SERVER) {
        EXPECT_TRUE(endpoint.isSecure());
        EXPECT_EQ(endpoint.host(), ServerEndpoint::production().host());
        return;
    }
    EXPECT_FALSE(endpoint.isSecure());
    // Both kinds of URL must take the same host and port, and both lose their TLS scheme: ws in
    // place of wss, http in place of https.
    EXPECT_EQ(endpoint.webSocketUrl().toString(), QStringLiteral("ws://127.0.0.1:4567/socket.io/?EIO=4&transport=websocket"));
    EXPECT_EQ(endpoint.restUrl(QStringLiteral("/api/upload")).toString(), QStringLiteral("http://127.0.0.1:4567/api/upload"));
}

TEST_F(ConfiguredEndpointTest, NoValueOrABadOneKeepsTheBuildsHostOverTls) {
    // One value for each way to be unusable: empty, out of range below, not a number, and out of
    // range above.
    for (const char *value : {"", "0", "not-a-port", "70000"}) {
        qputenv(kVariable, value);
        const auto endpoint = ServerEndpoint::configured();
        EXPECT_TRUE(endpoint.isSecure()) << value;
        EXPECT_EQ(endpoint.host(), ServerEndpoint::production().host()) << value;
        EXPECT_TRUE(endpoint.webSocketUrl().toString().startsWith(QStringLiteral("wss://"))) << value;
    }
}

// The parser alone cannot tell an unset variable from an empty one, as it finds neither port nor
// error in an empty text. Reading from the environment does make the difference: set but empty is
// an error there.
TEST_F(ConfiguredEndpointTest, AnEmptyValueIsReportedLikeAWrongOneAndAnUnsetOneIsNot) {
    // Cleared first, because the surroundings the tests are started from may already have set it.
    qunsetenv(kVariable);
    EXPECT_FALSE(ServerEndpoint::loopbackPortFromEnvironment().port);
    EXPECT_TRUE(ServerEndpoint::loopbackPortFromEnvironment().error.isEmpty());
    const struct {
        const char *value;
        std::optional<quint16> port;
    } cases[] = {{"", std::nullopt}, {"abc", std::nullopt}, {"4567", 4567}};
    for (const auto &c : cases) {
        qputenv(kVariable, c.value);
        const auto read = ServerEndpoint::loopbackPortFromEnvironment();
        EXPECT_EQ(read.port, c.port) << c.value;
        // Once the variable is set, exactly one of the two comes back: a port or an error.
        EXPECT_EQ(read.error.isEmpty(), c.port.has_value()) << c.value;
    }
}

TEST(ServerEndpointTest, OnlyAddressesOfTheServerItselfAreItsOwn) {
    const auto production = ServerEndpoint::production();
    // The addresses are put together from the production base, so the cases hold for whatever host
    // the build has.
    const QUrl base(production.restBase());
    const QString host = base.host();
    // Scheme, host and port must all match, and the host as a whole: a longer name that merely
    // begins or ends with it is refused, and so is a subdomain. Upper case still matches, since
    // host names ignore case. An address with a user name in it is refused even on the right host.
    const struct {
        QString url;
        bool serves;
    } cases[] = {
        {production.restBase() + QStringLiteral("/api/uploads/p.jpg?t=1"), true},
        {QStringLiteral("https://") + host.toUpper() + QStringLiteral("/api/uploads/p.jpg"), true},
        {QStringLiteral("http://") + host + QStringLiteral("/api/uploads/p.jpg"), false},
        {QStringLiteral("https://") + host + QStringLiteral(":8443/api/uploads/p.jpg"), false},
        {QStringLiteral("https://") + host + QStringLiteral(".evil.example/p.jpg"), false},
        {QStringLiteral("https://x") + host + QStringLiteral("/p.jpg"), false},
        {QStringLiteral("https://cdn.") + host + QStringLiteral("/p.jpg"), false},
        {QStringLiteral("https://user@") + host + QStringLiteral("/p.jpg"), false},
        {QStringLiteral("https://evil.example/p.jpg"), false},
        {QStringLiteral("ftp://") + host + QStringLiteral("/p.jpg"), false},
        {QString(), false},
    };
    for (const auto &c : cases) EXPECT_EQ(production.serves(QUrl(c.url)), c.serves) << c.url.toStdString();

    // Built directly from a port, so this part depends neither on the environment nor on the
    // build's switch. The next port and the https scheme are both refused.
    const auto relay = ServerEndpoint::loopback(4711);
    EXPECT_TRUE(relay.serves(QUrl(QStringLiteral("http://127.0.0.1:4711/api/uploads/p"))));
    EXPECT_FALSE(relay.serves(QUrl(QStringLiteral("http://127.0.0.1:4712/api/uploads/p"))));
    EXPECT_FALSE(relay.serves(QUrl(QStringLiteral("https://127.0.0.1:4711/api/uploads/p"))));
}

} // namespace
} // namespace velorin
