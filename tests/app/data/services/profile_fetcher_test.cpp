/*
 * Fetches profiles from a RelayServer on loopback and checks the ProfileInfo, the request the
 * relay saw and the lines that were logged. The fixture fills one account in the relay's directory
 * and hands the fetcher a bearer token and a clock the tests can move. Without a script the relay
 * answers from that directory; a scripted answer takes its place until the script is cleared.
 * Failures arrive as an empty optional, so the log is what tells a network error, a server refusal
 * and a malformed answer apart.
 */
#include "core/config/api_auth.h"
#include "data/services/profile_fetcher.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using Answer = test::RelayServer::RestAnswer;

// The last three digits are not zero, so a photo URL with a time cut down to whole seconds would
// not match.
constexpr qint64 kNow = 1767225600123;

class ProfileFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(relay.listen());
        auth->setDeviceToken(relay.issueRestToken(QStringLiteral("420111")));
        // Taken by reference, so the changes land in the relay's own directory and not in a copy.
        auto &bob = relay.directory().account(QStringLiteral("420222"));
        bob.photoFile = QStringLiteral("p.jpg");
        bob.identityKey = QStringLiteral("K");
        bob.name = QStringLiteral("N");
        fetcher = std::make_unique<ProfileFetcher>(std::make_shared<HttpClient>(ProfileFetcher::defaultLimits()),
                                                   ServerEndpoint::loopback(relay.port()), auth, clock);
    }

    std::optional<ProfileInfo> fetch(const QString &phone) { return test::waitFor(fetcher->fetchProfile(phone)); }

    test::RelayServer relay;
    std::shared_ptr<ApiAuth> auth = std::make_shared<ApiAuth>(nullptr, nullptr, nullptr);
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(kNow);
    std::unique_ptr<ProfileFetcher> fetcher;
};

TEST_F(ProfileFetcherTest, TheProfileNamesThePhotoUnderTheUploadsWithTheTimeOfTheFetch) {
    const auto profile = fetch(QStringLiteral("420222"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->photoUrl, QStringLiteral("http://127.0.0.1:%1/api/uploads/p.jpg?t=1767225600123").arg(relay.port()));
    EXPECT_EQ(profile->publicKey, QStringLiteral("K"));
    EXPECT_EQ(profile->name, QStringLiteral("N"));

    const auto call = relay.restCalls().back();
    EXPECT_EQ(call["path"], "/api/photo");
    EXPECT_EQ(call["query"], "phone=420222");
    EXPECT_EQ(call["bearer"], auth->deviceToken()->toStdString());
    EXPECT_EQ(call["status"], 200);

    clock->advance(5);
    // The time is read at each fetch: 5 milliseconds on, the ending 123 becomes 128, and the same
    // photo gets a different URL.
    EXPECT_EQ(fetch(QStringLiteral("420222"))->photoUrl,
              QStringLiteral("http://127.0.0.1:%1/api/uploads/p.jpg?t=1767225600128").arg(relay.port()));
}

TEST_F(ProfileFetcherTest, AProfileWithoutAPhotoStillGivesNameAndKey) {
    // The photo's file name is the one thing removed; a missing photo must not cost the caller the
    // name and the key.
    relay.directory().account(QStringLiteral("420222")).photoFile.clear();
    const auto profile = fetch(QStringLiteral("420222"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->photoUrl, std::nullopt);
    EXPECT_EQ(profile->publicKey, QStringLiteral("K"));
    EXPECT_EQ(profile->name, QStringLiteral("N"));
}

TEST_F(ProfileFetcherTest, APhoneIsSentAsGivenWithItsPlusKept) {
    relay.directory().account(QStringLiteral("420333"));
    // The account is filed under bare digits, yet the number written with a plus and a space finds
    // it. In form encoding a bare plus means a space, so the plus has to be escaped to arrive as
    // one.
    EXPECT_TRUE(fetch(QStringLiteral("+420 333")));
    EXPECT_EQ(relay.restCalls().back()["query"], "phone=+420 333");
}

TEST_F(ProfileFetcherTest, NoUsableAnswerGivesNoProfile) {
    // No answer means that the relay is left to react by itself, and an empty line means that the
    // fetcher must log nothing.
    struct Case {
        const char *name;
        std::optional<Answer> answer;
        bool withToken;
        QString line;
    };
    const QString networkError = QStringLiteral("[ProfileFetcher] Network error fetching 420222: ");
    // A refusal came over a working network: it is no network error.
    const QString serverError = QStringLiteral("[ProfileFetcher] Server error fetching 420222: ");
    // A 201 and an empty 200 give no profile and no log line, unlike the refusals with 401, 404
    // and 500. For the cut connection the expected line stops at the prefix, since the rest
    // depends on the network error.
    const Case cases[] = {
        {"not found", Answer::NotFound, true, serverError + QStringLiteral("HTTP 404")},
        {"server error", Answer::ServerError, true, serverError + QStringLiteral("HTTP 500")},
        {"no bearer token", std::nullopt, false, serverError + QStringLiteral("HTTP 401")},
        {"connection cut", Answer::DropConnection, true, networkError},
        {"created, not ok", Answer::Created, true, QString()},
        {"empty body", Answer::EmptyOk, true, QString()},
    };
    // Kept aside because one case takes the token away and the cases after it need it back.
    const auto token = auth->deviceToken();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        relay.clearRestScript();
        if (c.answer) relay.answerRest(QStringLiteral("/api/photo"), *c.answer);
        auth->setDeviceToken(c.withToken ? token : std::nullopt);
        test::LogCapture log;
        EXPECT_EQ(fetch(QStringLiteral("420222")), std::nullopt);
        if (c.line.isEmpty()) EXPECT_FALSE(log.contains(QStringLiteral("[ProfileFetcher]")));
        else EXPECT_TRUE(log.contains(c.line)) << log.lines().join(QLatin1Char('\n')).toStdString();
    }

    // With the script cleared, the relay's own 404 for a number without an account must be logged
    // just like the scripted one.
    relay.clearRestScript();
    test::LogCapture log;
    EXPECT_EQ(fetch(QStringLiteral("999")), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[ProfileFetcher] Server error fetching 999: HTTP 404")));
    EXPECT_FALSE(log.contains(QStringLiteral("Network error fetching 999")));
}

TEST_F(ProfileFetcherTest, AnAnswerOfTheWrongShapeGivesNoProfile) {
    struct Case {
        const char *body;
        bool logged;
    };
    // An object with a member of the wrong type is logged as an error. A body that is no object at
    // all, be it an array or plain text, gives no profile without a line.
    const Case cases[] = {
        {R"({"photoFile":"p.jpg","publicKey":"K","name":5})", true},
        {R"({"photoFile":["p.jpg"]})", true},
        {R"(["p.jpg","K","N"])", false},
        {"not json", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        relay.clearRestScript();
        relay.answerRestWith(QStringLiteral("/api/photo"), c.body);
        test::LogCapture log;
        EXPECT_EQ(fetch(QStringLiteral("420222")), std::nullopt);
        EXPECT_EQ(log.contains(QStringLiteral("[ProfileFetcher] Error fetching 420222: ")), c.logged);
    }

    // Absent and null members are no value.
    relay.clearRestScript();
    // The photo is null and the key is absent; both become an empty optional, and the name still
    // arrives.
    relay.answerRestWith(QStringLiteral("/api/photo"), R"({"photoFile":null,"name":"N"})");
    const auto profile = fetch(QStringLiteral("420222"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->photoUrl, std::nullopt);
    EXPECT_EQ(profile->publicKey, std::nullopt);
    EXPECT_EQ(profile->name, QStringLiteral("N"));
}

} // namespace
} // namespace velorin
