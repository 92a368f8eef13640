/*
 * Runs the desktop side of device linking against a relay server and a simulated phone. start()
 * yields the QR text of an attempt, the phone reads that text and sends its account through the
 * relay, and two callbacks record the outcome in linked and expiredCount. The expiry timer runs on
 * manual time and fires only when a test advances it, which keeps it apart from the expiry notice
 * the relay sends. Where the phone or the relay is to act on a session, the tests first make sure
 * the relay has heard of it.
 */
#include "core/crypto/device_link_service.h"

#include "core/crypto/crypto_utils.h"
#include "core/utils/websocket_channel.h"
#include "support/device/simulated_device.h"
#include "support/manual_timers.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QUuid>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using test::RelayJson;

// The service of a test is a local of the test body, so it is gone before these members are. That
// matters because its callbacks point into the fixture.
class DeviceLinkTest : public test::TempDirTest {
protected:
    // The order counts: the phone is given tempDir() and the relay's address, so the base set-up
    // and listen() come first. A fatal failure here keeps the test body from running.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        phone = std::make_unique<test::SimulatedDevice>(relay.url(), QStringLiteral("420777000111"),
                                                        QStringLiteral("phone-1"), CryptoUtils::generateKeyPair(),
                                                        tempDir());
        ASSERT_TRUE(phone->open());
    }

    // The expiry counts on the manual timers, so even 60s costs no real time. Tests that care
    // about expiry pass a value and later advance by at least that much.
    std::unique_ptr<DeviceLinkService> makeService(std::chrono::milliseconds expiry = 60s) {
        return std::make_unique<DeviceLinkService>(ServerEndpoint::loopback(relay.port()),
                                                   DeviceLinkService::Timing{2s, expiry, timers.source()});
    }

    // Starts an attempt whose callbacks count into this fixture.
    QString start(DeviceLinkService &service) {
        auto onExpired = [this] { ++expiredCount; };
        auto onLinked = [this](const DeviceLinkResult &result) { linked.push_back(result); };
        return test::waitFor(service.startDesktopPairing(std::move(onExpired), std::move(onLinked)));
    }

    // Parsing throws on text that is not JSON and get() on an id that is not a string, so a
    // malformed QR text fails the test here.
    static QString sessionIdOf(const QString &qr) {
        return QString::fromStdString(RelayJson::parse(qr.toStdString())["sessionId"].get<std::string>());
    }

    // The relay's end of the latest attempt's connection: the one that
    // announced its session (the phone's came first).
    int attemptConnection() const {
        // Searched from the newest frame backwards, so after two attempts the second one is found.
        // The match is on raw text and needs the frame written without spaces around the colon.
        const auto &received = relay.received();
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (it->text.contains(QLatin1String(R"("type":"link_device_init")"))) return it->connectionId;
        ADD_FAILURE() << "no attempt announced its session";
        return -1;
    }

    // Has the relay tell the waiting attempt that its session expired, and
    // waits for the call back: whatever reached the attempt before has been
    // handled by then. `forwarded` "link_device_complete" frames of the phone
    // reached the relay first, which passed them on.
    void expireThroughTheRelay(int forwarded = 0) {
        // An ASSERT only leaves this helper, not the test calling it, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(relay.waitForReceived(QStringLiteral("link_device_complete"), forwarded));
        const int expired = expiredCount;
        relay.sendToConnection(attemptConnection(), RelayJson{{"type", "link_device_expired"}});
        ASSERT_TRUE(test::waitUntil([&] { return expiredCount == expired + 1; }));
    }

    test::ManualTimers timers;
    test::RelayServer relay;
    std::unique_ptr<test::SimulatedDevice> phone;
    int expiredCount = 0;
    std::vector<DeviceLinkResult> linked;
};

TEST_F(DeviceLinkTest, ThePhoneHandsTheAccountOverThroughTheRelay) {
    auto service = makeService();
    const QString qr = start(*service);

    // {"sessionId": <uuid>, "ephemeralPublicKey": <65-byte point>}, no spaces.
    const auto payload = RelayJson::parse(qr.toStdString());
    ASSERT_EQ(payload.size(), 2u);
    // Holds only because RelayJson keeps the order of the text; a sorted object would put
    // ephemeralPublicKey first.
    EXPECT_EQ(payload.begin().key(), "sessionId");
    const QString sessionId = sessionIdOf(qr);
    // 32 hex digits and 4 hyphens make 36; the form with braces would have 38.
    EXPECT_EQ(sessionId.size(), 36);
    EXPECT_EQ(QUuid::fromString(sessionId).version(), QUuid::Random);
    const auto point = QByteArray::fromBase64(QByteArray::fromStdString(payload["ephemeralPublicKey"].get<std::string>()));
    // An uncompressed P-256 point is the byte 0x04 and two coordinates of 32 bytes, 1 + 32 + 32 =
    // 65. The size is asserted first because the next line indexes into the bytes.
    ASSERT_EQ(point.size(), 65);
    EXPECT_EQ(point[0], 0x04);
    EXPECT_FALSE(qr.contains(QLatin1Char(' ')));
    ASSERT_TRUE(test::waitUntil([&] { return relay.linkSessions().contains(sessionId); }));

    phone->completeDeviceLink(qr, {QStringLiteral("https://example.test/p.jpg"), QStringLiteral("Jana")});
    ASSERT_TRUE(test::waitUntil([&] { return linked.size() == 1; }));
    EXPECT_EQ(linked[0].phone, phone->phone());
    EXPECT_EQ(linked[0].name, QStringLiteral("Jana"));
    EXPECT_EQ(linked[0].profilePhotoUrl, QStringLiteral("https://example.test/p.jpg"));
    // The whole pair is compared: the desktop takes over the phone's own identity, private key
    // included, and does not make one of its own.
    EXPECT_EQ(linked[0].keyPair, phone->identity());
    EXPECT_EQ(expiredCount, 0);

    // A repeated completion that opens is delivered again; a missing photo
    // gives none.
    phone->completeDeviceLink(qr, {std::nullopt, QStringLiteral("Jana")});
    ASSERT_TRUE(test::waitUntil([&] { return linked.size() == 2; }));
    EXPECT_EQ(linked[1].profilePhotoUrl, std::nullopt);
}

TEST_F(DeviceLinkTest, PayloadsThatDoNotOpenAreIgnoredAndTheAttemptGoesOn) {
    auto service = makeService(300ms);
    const QString qr = start(*service);
    ASSERT_TRUE(test::waitUntil([&] { return !relay.linkSessions().isEmpty(); }));

    // Three ways to fail: a payload under a key unrelated to the QR code, valid JSON that is not
    // an object, and text that is not JSON at all.
    phone->completeDeviceLink(qr, {}, CryptoUtils::generateContentKey());
    phone->completeDeviceLink(qr, {.plaintext = QStringLiteral("[1, 2]")});
    phone->completeDeviceLink(qr, {.plaintext = QStringLiteral("not json")});
    // These come straight from the relay: a type the service does not know, and the right type
    // with a number where the encrypted text belongs. They are not frames the relay received, so
    // they do not add to the 3 waited for below.
    for (const char *type : {"something-else", "link_device_complete"}) {
        RelayJson frame = RelayJson::object();
        frame["type"] = type;
        frame["encryptedPayload"] = 7;
        relay.sendToConnection(attemptConnection(), frame);
    }
    ASSERT_NO_FATAL_FAILURE(expireThroughTheRelay(3));
    EXPECT_TRUE(linked.empty());

    // The timer was left running by all of them.
    timers.advance(300ms);
    // One call came from the relay's notice and one from the timer that was still running.
    EXPECT_EQ(expiredCount, 2);
    // Neither expiry closes the attempt on the desktop: a good payload arriving afterwards still
    // links.
    phone->completeDeviceLink(qr, {});
    ASSERT_TRUE(test::waitUntil([&] { return linked.size() == 1; }));
}

TEST_F(DeviceLinkTest, APayloadWithoutAPhoneStopsTheTimerButLinksNothing) {
    auto service = makeService(500ms);
    const QString qr = start(*service);
    ASSERT_TRUE(test::waitUntil([&] { return !relay.linkSessions().isEmpty(); }));
    // This payload opens and is a JSON object, but it names no phone number, so there is no
    // account to report.
    phone->completeDeviceLink(qr, {.plaintext = QStringLiteral(R"({"name":"Jana"})")});
    ASSERT_NO_FATAL_FAILURE(expireThroughTheRelay(1));
    EXPECT_TRUE(linked.empty());
    EXPECT_EQ(timers.running(), 0) << "the payload did not stop the timer";
    timers.advance(500ms);
    EXPECT_EQ(expiredCount, 1) << "only the relay's notice";
}

TEST_F(DeviceLinkTest, TheServersExpiryCallsBackAtOnceAndTheTimerAgainLater) {
    auto service = makeService(400ms);
    const QString qr = start(*service);
    ASSERT_TRUE(test::waitUntil([&] { return !relay.linkSessions().isEmpty(); }));
    relay.expireLinkSession(sessionIdOf(qr));
    ASSERT_TRUE(test::waitUntil([&] { return expiredCount == 1; }));
    // The notice calls back but leaves the timer alone, which is why the same attempt reports
    // expiry a second time below.
    EXPECT_EQ(timers.running(), 1);
    timers.advance(400ms);
    EXPECT_EQ(expiredCount, 2);
}

TEST_F(DeviceLinkTest, ANewAttemptReplacesTheRunningOne) {
    auto service = makeService(600ms);
    const QString first = start(*service);
    const QString second = start(*service);
    EXPECT_NE(sessionIdOf(first), sessionIdOf(second));
    // The first attempt's connection is closed, so the relay forgets its session.
    ASSERT_TRUE(test::waitUntil([&] { return relay.linkSessions() == QStringList{sessionIdOf(second)}; }));

    // The phone answers the replaced QR code and is itself told that the session expired, since
    // the relay no longer knows that id.
    phone->completeDeviceLink(first, {});
    ASSERT_TRUE(phone->client().waitFor(QStringLiteral("link_device_expired")));
    phone->completeDeviceLink(second, {});
    ASSERT_TRUE(test::waitUntil([&] { return linked.size() == 1; }));
    // Only the second attempt's timer was running, and linking stopped it.
    EXPECT_EQ(timers.running(), 0);
    // 700ms lies beyond the 600ms expiry, so a timer left over from either attempt would have
    // fired.
    timers.advance(700ms);
    EXPECT_EQ(expiredCount, 0);
}

TEST_F(DeviceLinkTest, DisposeStopsEverythingAndIsHarmlessWhenIdle) {
    // Disposing a service that never started an attempt has to be a no-op.
    makeService()->dispose();

    auto service = makeService(100ms);
    const QString qr = start(*service);
    ASSERT_TRUE(test::waitUntil([&] { return !relay.linkSessions().isEmpty(); }));
    service->dispose();
    // The relay drops the session once the connection closes, so an empty list shows that
    // dispose() hung up.
    ASSERT_TRUE(test::waitUntil([&] { return relay.linkSessions().isEmpty(); }));
    EXPECT_EQ(timers.running(), 0);
    timers.advance(300ms);
    EXPECT_EQ(expiredCount, 0);
}

TEST_F(DeviceLinkTest, AnUnreachableServerFailsTheStart) {
    relay.setRefuseConnections(true);
    auto service = makeService();
    // The exception travels through the awaited task to the caller. No timer may be left behind,
    // or a failed start would later report an expiry.
    EXPECT_THROW(start(*service), ConnectionException);
    EXPECT_EQ(timers.running(), 0);
    timers.advance(1s);
    EXPECT_EQ(expiredCount, 0);
}

} // namespace
} // namespace velorin
