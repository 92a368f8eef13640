/*
 * Runs AiApi against a relay server on the loopback address and checks how answers, dropped
 * connections and timeouts end: as image bytes, as a message in the user's language or as no
 * result. Each test scripts the relay's next answers by kind of call; calls without a script get
 * the relay's own behaviour. The API's waits hang on manual timers that the fixture moves forward,
 * so minutes of polling pass at once while the network traffic is real. Timing is handed over on
 * construction, so a test that changes it builds the API again.
 */
#include "core/config/api_auth.h"
#include "data/services/ai_api.h"
#include "support/fakes/fixed_locale.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/relay/relay_ai.h"
#include "support/relay/relay_server.h"
#include "support/resident_memory.h"
#include "support/stalled_listener.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <random>
#include <variant>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using test::RelayAiAnswer;
using test::RelayAiCall;

using Outcome = std::variant<QByteArray, QString>;

const QByteArray kPng = test::RelayAi::imageOf(4, 3);
const QString kPhone = QStringLiteral("420111");

class AiApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Listening comes first, because the port for the endpoint is known only afterwards. The
        // token is issued by the same relay that will receive it.
        ASSERT_TRUE(relay.listen());
        auth->setDeviceToken(relay.issueRestToken(kPhone));
        api = makeApi(ServerEndpoint::loopback(relay.port()));
    }

    std::unique_ptr<AiApi> makeApi(ServerEndpoint endpoint) {
        return std::make_unique<AiApi>(std::move(endpoint), auth, locale, timers.clock(1'767'225'600'000),
                                       timers.source(), timing);
    }

    // Runs the task to its end; whenever it waits on a timer, time moves on
    // to that timer's moment at once.
    template <typename T>
    T run(QCoro::Task<T> task) {
        // Shared with the running task, so the result still has a place to go if this function
        // gives up and throws before the task ends.
        auto outcome = std::make_shared<test::detail::WaitOutcome<T>>();
        test::detail::runToEnd(std::move(task), outcome);
        while (!outcome->done) {
            // The 10 seconds are real time and bound each single wait for the network or the next
            // timer, not the whole call. When they run out, the loop ends and the exception below
            // is thrown.
            const bool moved = test::waitUntil([&] { return outcome->done || timers.nextDue(); }, 10s);
            if (!moved) break;
            // Moves exactly to the next timer and only while the task is unfinished. Going further
            // would spoil the tests that compare timers.now() with the time polling should have
            // taken.
            if (const auto due = timers.nextDue(); due && !outcome->done) timers.advance(*due - timers.now());
        }
        if (!outcome->done) throw test::WaitTimedOut("the AI call did not end");
        if (outcome->error) std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
    }

    // The image, or the message of the failure.
    Outcome generate(int width = 544, int height = 960) {
        // Image and message are different alternatives of the variant, so a message can never
        // compare equal to image bytes. Only AiGenerationException is turned into a result;
        // another exception fails the test.
        try {
            return run(api->generateImage(kPhone, QStringLiteral("a cat"), QString(), width, height));
        } catch (const AiGenerationException &failure) {
            return failure.message();
        }
    }

    // Counts requests as the relay saw them, so one that the network layer repeated counts twice.
    int callsTo(const QString &pathPrefix) const {
        int count = 0;
        for (const auto &call : relay.restCalls())
            if (QString::fromStdString(call["path"].get<std::string>()).startsWith(pathPrefix)) ++count;
        return count;
    }

    AiApi::Timing timing{1000ms, 3s, 1200s};
    test::RelayServer relay;
    test::ManualTimers timers;
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QStringLiteral("en_US")));
    std::shared_ptr<ApiAuth> auth = std::make_shared<ApiAuth>(nullptr, nullptr, nullptr);
    std::unique_ptr<AiApi> api;
};

// Base64 uses no character that JSON would have to escape, so plain joining gives a valid
// document.
QByteArray imagesBody(const QByteArray &image) {
    return "{\"images\":[\"" + image.toBase64() + "\"]}";
}

TEST_F(AiApiTest, TheRequestCarriesItsFieldsInTheServersOrderWithTheBearerToken) {
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(200, imagesBody(kPng)));
    run(api->generateImage(kPhone, QStringLiteral("a \"neon\" cat"), QStringLiteral("blurry"), 960, 544));
    const auto call = relay.restCalls().back();
    EXPECT_EQ(call["method"], "POST");
    EXPECT_EQ(call["path"], "/api/ai/generate");
    EXPECT_EQ(call["bearer"], auth->deviceToken()->toStdString());
    // Compared as text and not as parsed JSON, so the order of the fields and the escaped quotes
    // in the prompt count as well.
    EXPECT_EQ(call["body"],
              R"({"phone":"420111","prompt":"a \"neon\" cat","negative_prompt":"blurry","width":960,"height":544,"async":true})");
}

TEST_F(AiApiTest, EachAnswerOfTheServerEndsAsTheImageOrItsMessage) {
    struct Case {
        const char *name;
        // The answers in the order they are given out. A case with a poll needs the 202 with a job
        // id first, since polling starts only from there.
        std::vector<std::pair<RelayAiCall, RelayAiAnswer>> script;
        Outcome expected;
    };
    const auto post = [](int status, QByteArray body) {
        return std::pair{RelayAiCall::Generate, RelayAiAnswer::reply(status, std::move(body))};
    };
    // Without a body this is a bare status: 403 then falls back to the general message, and 200
    // counts as a finished job that has no image.
    const auto poll = [](int status, QByteArray body = {}) {
        return std::pair{RelayAiCall::Job, RelayAiAnswer::reply(status, std::move(body))};
    };
    const QString busy202 = QStringLiteral("The server is busy (HTTP 202)");
    const QString unreachable = QStringLiteral("Could not reach the AI.");
    const QString noImage = QStringLiteral("The server did not return an image.");
    const QString limit = QStringLiteral("You have used up your generation limit.");
    const QString notAllowed = QStringLiteral("You are not allowed to use the AI.");
    // A 202 without a job id, or with null, reads as a busy server, while an id of the wrong type
    // or form ends as unreachable. For 429 the server's own text wins if it can be read: "x" is
    // shown as it is, whereas a missing text, a number or invalid UTF-8 gives the general limit
    // message.
    const std::vector<Case> cases = {
        {"an image in the answer", {post(200, imagesBody(kPng))}, kPng},
        {"an empty list of images", {post(200, R"({"images":[]})")}, noImage},
        {"no list of images", {post(200, R"({"ok":true})")}, noImage},
        {"an answer that is not JSON", {post(200, "<html>")}, noImage},
        {"a job without its id", {post(202, R"({"status":"queued"})")}, busy202},
        {"a job whose id is null", {post(202, R"({"jobId":null})")}, busy202},
        {"a job id that is not text", {post(202, R"({"jobId":7})")}, unreachable},
        {"a job id that would leave its path segment", {post(202, R"({"jobId":"../x"})")}, unreachable},
        {"an image that is not base64", {post(200, R"({"images":["not base64!"]})")}, unreachable},
        {"an image that is not text", {post(200, R"({"images":[5]})")}, unreachable},
        {"the server's own refusal", {post(429, R"({"error":"x"})")}, QStringLiteral("x")},
        {"a refusal without a text", {post(429, "")}, limit},
        {"a refusal whose text is not text", {post(429, R"({"error":3})")}, limit},
        {"no right to the AI", {post(403, "")}, notAllowed},
        {"a server error", {post(500, "oops")}, QStringLiteral("The server is busy (HTTP 500)")},
        {"a poll refused for the limit", {post(202, R"({"jobId":"j1"})"), poll(429, R"({"error":"y"})")},
         QStringLiteral("y")},
        {"a poll without the right", {post(202, R"({"jobId":"j1"})"), poll(403)}, notAllowed},
        {"a poll failing on the server", {post(202, R"({"jobId":"j1"})"), poll(500)},
         QStringLiteral("The server is busy (HTTP 500)")},
        {"a finished job without its image", {post(202, R"({"jobId":"j1"})"), poll(200)}, noImage},
        {"a poll refused with a body that is not UTF-8",
         {post(202, R"({"jobId":"j1"})"), poll(429, "{\"error\":\"\xff\"}")}, limit},
        // The network layer sends a request again once when a kept-alive
        // connection closes before any answer: the server drops both.
        {"a dropped connection",
         {{RelayAiCall::Generate, RelayAiAnswer::drop()}, {RelayAiCall::Generate, RelayAiAnswer::drop()}},
         unreachable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous case left unused, so that its answers can't reach this one.
        relay.ai().clearScript();
        for (const auto &[call, answer] : c.script) relay.ai().script(call, answer);
        EXPECT_EQ(generate(), c.expected);
    }
}

TEST_F(AiApiTest, AJobIsPolledEveryIntervalUntilItsImageArrives) {
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(202, R"({"jobId":"j1"})"));
    // Three answers of "not yet" and then the image make four polls.
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::reply(202), 3);
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::reply(200, kPng));
    EXPECT_EQ(generate(), Outcome(kPng));
    // Four polls at 3 s each. The first comes one interval after the job was accepted, not at
    // once, otherwise this would be 9 s.
    EXPECT_EQ(timers.now(), 12s);
    EXPECT_EQ(callsTo(QStringLiteral("/api/ai/job/j1")), 4);
    for (const auto &call : relay.restCalls())
        if (call["path"] == "/api/ai/job/j1") {
            EXPECT_EQ(call["bearer"], auth->deviceToken()->toStdString());
        }
}

TEST_F(AiApiTest, PollsThatCannotConnectGoOnUntilTheDeadlineThenTheImageIsStillBeingGenerated) {
    // Set before the API is built again below. At one poll every 3 s, 30 s leave room for ten.
    timing.maxJobWait = 30s;
    api = makeApi(ServerEndpoint::loopback(relay.port()));
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(202, R"({"jobId":"j1"})"));
    // Far more drops than the polls can use up, even if each is sent twice, so no poll gets an
    // answer and only the deadline can end the job.
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::drop(), 1000);
    EXPECT_EQ(generate(), Outcome(QStringLiteral(
                              "The connection dropped, but the image is still being generated. Try again in a moment.")));
    EXPECT_EQ(timers.now(), 30s);
    // Ten polls, each of which the network layer may send twice.
    EXPECT_GE(callsTo(QStringLiteral("/api/ai/job/")), 10);
}

TEST_F(AiApiTest, AJobThatNeverFinishesEndsAtTheDeadline) {
    // Keeps the relay's job unfinished for longer than the test polls. Here every poll is
    // answered, so none is repeated and the count is exact: 9 s at 3 s each make 3.
    relay.ai().setJobPolls(1'000'000);
    timing.maxJobWait = 9s;
    api = makeApi(ServerEndpoint::loopback(relay.port()));
    EXPECT_EQ(generate(), Outcome(QStringLiteral(
                              "The connection dropped, but the image is still being generated. Try again in a moment.")));
    EXPECT_EQ(callsTo(QStringLiteral("/api/ai/job/")), 3);
}

TEST_F(AiApiTest, TransportFailuresOfTheRequestItself) {
    timing.requestLimit = 200ms;
    const QString queueFull = QStringLiteral("The queue is full, generating is taking too long.");
    {
        SCOPED_TRACE("a refused connection");
        // Opened and closed again only to get a port on which nothing listens, so that the
        // connection is refused at once. A refusal ends as unreachable, a timeout in the next two
        // blocks as a full queue.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        const auto port = closed.serverPort();
        closed.close();
        api = makeApi(ServerEndpoint::loopback(port));
        EXPECT_EQ(generate(), Outcome(QStringLiteral("Could not reach the AI.")));
    }
    {
        SCOPED_TRACE("a connect that never completes");
        test::StalledListener stalled;
        ASSERT_NE(stalled.port(), 0);
        api = makeApi(ServerEndpoint::loopback(stalled.port()));
        EXPECT_EQ(generate(), Outcome(queueFull));
    }
    {
        SCOPED_TRACE("an answer that never comes");
        api = makeApi(ServerEndpoint::loopback(relay.port()));
        relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::hold());
        EXPECT_EQ(generate(), Outcome(queueFull));
        // Giving up must also close the connection; otherwise the relay would still count the held
        // call as open.
        EXPECT_TRUE(test::waitUntil([&] { return relay.ai().openCalls(RelayAiCall::Generate) == 0; }));
    }
}

// Whoever answers on the AI's address may send without end or cut its
// answer short: neither is ever an image, and neither keeps a call going.
TEST_F(AiApiTest, AnEndlessOrCutShortAnswerIsNeverAnImage) {
    const QString unreachable = QStringLiteral("Could not reach the AI.");
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::endless());
    {
        // The generation's POST stops at the bound of every small REST
        // answer (4 MiB), holding little more than that meanwhile.
        const qint64 before = test::residentBytes().value_or(0);
        // Has to exist before the call, because the peak is reached while the answer is still
        // arriving.
        test::ResidentPeak resident;
        EXPECT_EQ(generate(), Outcome(unreachable));
        // The allowance is twelve times the 4 MiB bound: room for buffers and copies, but not for
        // a body that is collected without end.
        EXPECT_LT(resident.peak() - before, 48 * 1024 * 1024)
            << "grew by " << (resident.peak() - before) / 1024 / 1024 << " MiB";
    }
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::cutShort(imagesBody(kPng)));
    EXPECT_EQ(generate(), Outcome(unreachable));

    // A poll that fails on the way only leads to the next one.
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::endless());
    // The endless and the cut answer use up two polls. The third has no script, so the relay
    // answers with its own image in the requested size.
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::cutShort(kPng));
    EXPECT_EQ(generate(960, 544), Outcome(test::RelayAi::imageOf(960, 544)));

    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::endless());
    // A single fetch reports a failure as no value instead of throwing. It asks about the job of
    // the generation above, which the relay still knows, so the last fetch gets that same picture.
    EXPECT_EQ(run(api->fetchResult(QStringLiteral("job-1"))), std::nullopt);
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::cutShort(kPng));
    EXPECT_EQ(run(api->fetchResult(QStringLiteral("job-1"))), std::nullopt);
    EXPECT_EQ(run(api->fetchResult(QStringLiteral("job-1"))), test::RelayAi::imageOf(960, 544));
}

// The byte bound leaves room for the largest picture the service makes: a
// 960 x 544 PNG of noise, which does not compress, as base64 in JSON.
TEST_F(AiApiTest, TheLargestPictureFitsTheByteBound) {
    QImage noise(960, 544, QImage::Format_ARGB32);
    // A fixed seed gives the same picture, and so the same size, on each run.
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y) {
        // The format has 32 bits per pixel, so a line can be filled as whole numbers, one per
        // pixel.
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) line[x] = random();
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "PNG"));
    // Makes sure the picture really is large. 960 x 544 pixels of 4 bytes are 2,088,960 bytes, and
    // base64 adds a third, about 2,785,000. That stays under the bound of 4 MiB, or 4,194,304.
    ASSERT_GT(imagesBody(png).size(), 2'700'000);
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(200, imagesBody(png)));
    EXPECT_EQ(generate(960, 544), Outcome(png));
}

// A server that keeps the call going never falls silent; the total limit ends it.
TEST_F(AiApiTest, ARequestPastItsTotalLimitEndsAsAFullQueue) {
    // Long enough that the limit on silence can't be the one that ends the call; only the total
    // limit of 100 ms is left.
    timing.requestLimit = 10min;
    timing.requestTotalLimit = 100ms;
    api = makeApi(ServerEndpoint::loopback(relay.port()));
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::hold());
    EXPECT_EQ(generate(), Outcome(QStringLiteral("The queue is full, generating is taking too long.")));
}

TEST_F(AiApiTest, MessagesFollowTheUiLanguage) {
    // Changed after the API was built, so the language has to be read when the message is made and
    // not kept from construction.
    locale->set(QLocale(QStringLiteral("cs_CZ")));
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(403));
    EXPECT_EQ(generate(), Outcome(QStringLiteral("Nemáte oprávnění používat AI.")));
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(503));
    EXPECT_EQ(generate(), Outcome(QStringLiteral("Server je zaneprázdněn (HTTP 503)")));
}

TEST_F(AiApiTest, AFinishedJobIsFetchedOnceByAnIdThatStaysInItsPathSegment) {
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::reply(200, kPng));
    EXPECT_EQ(run(api->fetchResult(QStringLiteral("Job_1-a"))), std::optional<QByteArray>(kPng));
    EXPECT_EQ(relay.restCalls().back()["path"], "/api/ai/job/Job_1-a");
    EXPECT_EQ(relay.restCalls().back()["bearer"], auth->deviceToken()->toStdString());

    // Unknown job, unfinished job and finished job without bytes all give no value; the caller is
    // not told them apart.
    for (const auto &answer : {RelayAiAnswer::reply(404, "no"), RelayAiAnswer::reply(202), RelayAiAnswer::reply(200)}) {
        relay.ai().script(RelayAiCall::Job, answer);
        EXPECT_EQ(run(api->fetchResult(QStringLiteral("j1"))), std::nullopt);
    }
    // Two drops, because the network layer may send the request a second time.
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::drop(), 2);
    EXPECT_EQ(run(api->fetchResult(QStringLiteral("j1"))), std::nullopt);
    // Taken after the requests that did go out. The ids below must be turned away before sending,
    // so this count may not change.
    const int sent = callsTo(QStringLiteral("/api/ai/job/"));

    // Each id would change the address or is not plain text of allowed length: a slash or dots
    // leave the segment, a question mark starts a query, and 129 characters are one more than the
    // 128 accepted below. The trailing line break matters because a pattern ending in $ can let it
    // through.
    for (const QString &id : {QStringLiteral("../x"), QString(), QStringLiteral("a/b"), QStringLiteral("a b"),
                             QStringLiteral("ä"), QStringLiteral("j1?x=1"), QStringLiteral("j1\n"), QString(129, 'a')}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(run(api->fetchResult(id)), std::nullopt);
    }
    EXPECT_EQ(callsTo(QStringLiteral("/api/ai/job/")), sent);
    EXPECT_TRUE(AiApi::isValidJobId(QString(128, 'a')));
}

TEST_F(AiApiTest, TheQueueStatusReadsLenientlyAndLogsWhatFails) {
    struct Case {
        const char *body;
        std::optional<AiQueueStatus> expected;
    };
    // Position 0 means no place in the queue and becomes no value. Fractions are cut, so 2.9 and
    // 5.2 give 2 and 5, and null counts as absent. A wrong type or a position as large as 1e12
    // discards the whole status instead of just that field.
    const std::vector<Case> cases = {
        {R"({"position":0,"total":3})", AiQueueStatus{std::nullopt, 3, false}},
        {R"({"position":2.9,"total":5.2,"processing":true})", AiQueueStatus{2, 5, true}},
        {R"({"position":null,"total":null,"processing":null})", AiQueueStatus{std::nullopt, 0, false}},
        {R"({})", AiQueueStatus{std::nullopt, 0, false}},
        {R"([1])", std::nullopt},
        {R"({"total":"3"})", std::nullopt},
        {R"({"processing":1})", std::nullopt},
        {R"({"position":1e12})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        relay.ai().setQueueStatus(test::RelayJson::parse(c.body));
        // New for each case, so the count below covers this one call.
        test::LogCapture log;
        EXPECT_EQ(run(api->getQueueStatus(kPhone)), c.expected);
        EXPECT_EQ(log.count(QStringLiteral("[AiApi] Queue status error: ")), c.expected ? 0 : 1);
    }
    const auto call = relay.restCalls().back();
    EXPECT_EQ(call["path"], "/api/ai/queue-status");
    EXPECT_EQ(call["query"], "phone=420111");
    EXPECT_EQ(call["bearer"], auth->deviceToken()->toStdString());

    test::LogCapture log;
    // The body alone would read as a valid empty status, as the case with {} shows, so only the
    // status code can make this fail. It is logged under a different text than an unreadable
    // answer.
    relay.ai().script(RelayAiCall::QueueStatus, RelayAiAnswer::reply(500, "{}"));
    EXPECT_EQ(run(api->getQueueStatus(kPhone)), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[AiApi] Queue status network error: HTTP 500")));
}

} // namespace
} // namespace velorin
