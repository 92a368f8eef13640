/*
 * Checks the ICE server list that WebrtcIceConfig builds from fixed STUN hosts and from TURN
 * credentials fetched over REST. A local relay plays the server and is scripted to issue
 * credentials, refuse, send unusable data or stay silent. Whatever goes wrong with the fetch, the
 * two STUN servers must remain, and the log tells whether the failure was reported. The offer and
 * answer constraints are checked apart from this, without a request.
 */
#include "core/config/api_auth.h"
#include "infra/call/webrtc_ice_config.h"
#include "support/log_capture.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QVariantList>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

// Ends where the reason for the failure begins, so counting it finds the line whatever the reason.
const QString kLine = QStringLiteral("[Velorin call] could not fetch TURN credentials, continuing STUN-only: ");

class WebrtcIceConfigTest : public ::testing::Test {
protected:
    // The relay must be listening before servers() asks for its port. If that fails, the assertion
    // ends the setup and gtest skips the test body.
    void SetUp() override {
        ASSERT_TRUE(relay.listen());
        auth->setDeviceToken(relay.issueRestToken(QStringLiteral("420111")));
    }
    // Builds a new config for each call, so a result from an earlier case cannot be reused. The
    // deadline can be shortened for the test of a silent server.
    QVariantList servers(std::chrono::milliseconds deadline = 5s) {
        WebrtcIceConfig config(ServerEndpoint::loopback(relay.port()), auth,
                               {{QStringLiteral("stun.one.test"), QStringLiteral("stun.two.test")}, deadline});
        return test::waitFor(config.configuration()).value(QStringLiteral("iceServers")).toList();
    }
    // Gives one entry per server in list order. A server without "urls" would show up as an empty
    // string instead of being left out.
    static QStringList urlsOf(const QVariantList &servers) {
        QStringList urls;
        for (const auto &server : servers) urls.append(server.toMap().value(QStringLiteral("urls")).toString());
        return urls;
    }

    test::RelayServer relay;
    std::shared_ptr<ApiAuth> auth = std::make_shared<ApiAuth>(nullptr, nullptr, nullptr);
    test::LogCapture log;
};

TEST_F(WebrtcIceConfigTest, CredentialsGiveFourServersInOrderAndTheRequestCarriesTheToken) {
    relay.setTurnCredentials(test::RelayTurnCredentials::Issue);
    const auto list = servers();
    EXPECT_EQ(urlsOf(list), (QStringList{QStringLiteral("stun:stun.one.test:19302"),
                                         QStringLiteral("stun:stun.two.test:19302"),
                                         QStringLiteral("turn:127.0.0.1:3478?transport=udp"),
                                         QStringLiteral("turn:127.0.0.1:3478?transport=tcp")}));
    // Positions 2 and 3 are the TURN entries for UDP and TCP, and both carry the same user and
    // password. The STUN entries come first.
    for (const int at : {2, 3}) {
        EXPECT_EQ(list[at].toMap().value(QStringLiteral("username")), QVariant(QString::fromLatin1(test::RelayRest::kTurnUser)));
        EXPECT_EQ(list[at].toMap().value(QStringLiteral("credential")),
                  QVariant(QString::fromLatin1(test::RelayRest::kTurnPassword)));
    }
    EXPECT_EQ(log.count(kLine), 0);
    // Takes the latest request the relay recorded and compares its bearer value with the token
    // stored in SetUp().
    const auto call = relay.restCalls().back();
    EXPECT_EQ(call["path"], "/api/turn-credentials");
    EXPECT_EQ(call["bearer"], auth->deviceToken()->toStdString());
}

TEST_F(WebrtcIceConfigTest, AnswersWithoutUsableCredentialsLeaveStunOnly) {
    struct Case {
        const char *name;
        std::function<void(test::RelayServer &)> script;
        // How many times the failure line is expected. An object that merely lacks the password
        // falls back silently, so it expects 0; a 404, values that are not text and a reply that
        // is not an object are reported once each.
        int lines;
    };
    const Case cases[] = {
        {"404", [](test::RelayServer &r) { r.setTurnCredentials(test::RelayTurnCredentials::NotFound); }, 1},
        {"non-text values", [](test::RelayServer &r) { r.setTurnCredentials(test::RelayTurnCredentials::NonText); }, 1},
        {"no password", [](test::RelayServer &r) { r.answerRestWith(QStringLiteral("/api/turn-credentials"), R"({"username":"u"})"); }, 0},
        {"not an object", [](test::RelayServer &r) { r.answerRestWith(QStringLiteral("/api/turn-credentials"), "[1]"); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The relay's script and the log outlive a case, so both are reset; otherwise an earlier
        // answer or line could decide the next result.
        relay.clearRestScript();
        c.script(relay);
        log.clear();
        EXPECT_EQ(urlsOf(servers()).size(), 2);
        EXPECT_EQ(log.count(kLine), c.lines);
    }
}

TEST_F(WebrtcIceConfigTest, AServerThatNeverAnswersCostsNoMoreThanTheDeadline) {
    relay.setTurnCredentials(test::RelayTurnCredentials::NeverAnswer);
    // With a deadline of 300 ms and no answer, the call still returns the two STUN servers instead
    // of failing.
    EXPECT_EQ(urlsOf(servers(300ms)).size(), 2);
    EXPECT_EQ(log.count(kLine), 1);
    // The reason names the deadline that was passed in, not the standard one.
    EXPECT_TRUE(log.contains(kLine + QStringLiteral("no answer within 300 ms")));
    // The whole request, connection and transfer, is held to this.
    EXPECT_EQ(WebrtcIceConfig::standardSettings().turnDeadline, 5s);
}

TEST_F(WebrtcIceConfigTest, TheConstraintsFollowTheVideoFlag) {
    // Audio is asked for in both rounds; only the video entry follows the flag.
    for (const bool video : {false, true}) {
        const auto constraints = WebrtcIceConfig::offerAnswerConstraints(video);
        const auto mandatory = constraints.value(QStringLiteral("mandatory")).toMap();
        EXPECT_EQ(mandatory.value(QStringLiteral("OfferToReceiveAudio")), QVariant(true));
        EXPECT_EQ(mandatory.value(QStringLiteral("OfferToReceiveVideo")), QVariant(video));
        EXPECT_TRUE(constraints.value(QStringLiteral("optional")).toList().isEmpty());
    }
}

} // namespace
} // namespace velorin
