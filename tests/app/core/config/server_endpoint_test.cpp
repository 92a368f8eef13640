#include "core/config/server_endpoint.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(ServerEndpointTest, OnlyAddressesOfTheServerItselfAreItsOwn) {
    const auto production = ServerEndpoint::production();
    const QUrl base(production.restBase());
    const QString host = base.host();
    const struct {
        QString url;
        bool serves;
    } cases[] = {
        {production.restBase() + QStringLiteral("/api/uploads/p.jpg?t=1"), true},
        {QStringLiteral("https://") + host.toUpper() + QStringLiteral("/api/uploads/p.jpg"), true},
        {QStringLiteral("http://") + host + QStringLiteral("/api/uploads/p.jpg"), false},
        {QStringLiteral("https://") + host + QStringLiteral(":8443/api/uploads/p.jpg"), false},
        {QStringLiteral("https://") + host + QStringLiteral(".evil.example/p.jpg"), false},
        {QStringLiteral("https://user@") + host + QStringLiteral("/p.jpg"), false},
        {QStringLiteral("https://evil.example/p.jpg"), false},
        {QStringLiteral("ftp://") + host + QStringLiteral("/p.jpg"), false},
        {QString(), false},
    };
    for (const auto &c : cases) EXPECT_EQ(production.serves(QUrl(c.url)), c.serves) << c.url.toStdString();

    const auto relay = ServerEndpoint::loopback(4711);
    EXPECT_TRUE(relay.serves(QUrl(QStringLiteral("http://127.0.0.1:4711/api/uploads/p"))));
    EXPECT_FALSE(relay.serves(QUrl(QStringLiteral("http://127.0.0.1:4712/api/uploads/p"))));
    EXPECT_FALSE(relay.serves(QUrl(QStringLiteral("https://127.0.0.1:4711/api/uploads/p"))));
}

} // namespace
} // namespace velorin
