/*
 * Plays both sides of the prekey exchange: the fixture records the requests the API writes, and
 * the tests feed the answers straight into its handlers. Lookups are coroutines that wait for a
 * matching answer or a time limit, and callers with the same question share one request. Device
 * lists are remembered for a time, and so are failed lookups, while bundles are fetched anew. The
 * waits for an answer run in real time, but the age of remembered lists follows a manual clock, so
 * the tests can step right up to a limit.
 */
#include "infra/websocket/websocket_prekey_api.h"

#include "models/format_exception.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

Json parse(const char *text) {
    return Json::parse(text);
}

class PrekeyApiTest : public ::testing::Test {
protected:
    // Starts `task` and keeps its result for `finish`.
    template <typename T>
    struct Running {
        // Stays empty until the task has finished, which separates "still waiting" from "finished
        // with an empty answer".
        std::optional<T> result;
    };
    // Lets a test begin a lookup without blocking on it, so that it can deliver the answer
    // afterwards. QCoro tasks run at once up to their first suspension, so the request is already
    // recorded when this returns.
    template <typename T>
    std::shared_ptr<Running<T>> start(QCoro::Task<T> task) {
        auto running = std::make_shared<Running<T>>();
        keep(std::move(task), running);
        return running;
    }
    // Static, with its arguments taken by value, so the coroutine owns the task and a share of the
    // result. It can therefore finish after the caller has dropped the returned task or the
    // handle.
    template <typename T>
    static QCoro::Task<void> keep(QCoro::Task<T> task, std::shared_ptr<Running<T>> running) {
        auto value = co_await std::move(task);
        running->result.emplace(std::move(value));
    }

    // Starts at a fixed time and moves only when a test advances it, in milliseconds.
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'700'000'000'000);
    QStringList sent;
    bool online = true;
    // Writing succeeds in these tests, and being offline is modelled by the separate online
    // callback. In the timing, the two 50 ms values limit the waits for answers, 300 s is the life
    // of a cached device list, and 30 s is the pause after a failed lookup.
    WebSocketPrekeyApi api{[this](const QString &text) {
                               sent.append(text);
                               return true;
                           },
                           [this] { return online; }, WebSocketPrekeyApi::Timing{50ms, 50ms, 300s, 30s, clock}};
};

TEST_F(PrekeyApiTest, CallersAskingAtOnceShareOneRequestAndTheAnswerIsCached) {
    // Both spellings reduce to 420111, so the second call joins the first request instead of
    // writing another.
    auto first = start(api.devicesOf(QStringLiteral("+420 111")));
    auto second = start(api.devicesOf(QStringLiteral("420111")));
    EXPECT_EQ(sent, QStringList{R"({"type":"device-list","phone":"420111"})"});

    // Elements in their text form, empty ones left out, nothing trimmed.
    api.handleDeviceList(parse(R"({"type":"device-list","phone":"420111","devices":[" pad ","",7]})"));
    // The handler wakes the waiting coroutines, whose results may arrive only after the event loop
    // has run, so both are awaited before they are read.
    ASSERT_TRUE(test::waitUntil([&] { return first->result && second->result; }));
    // Of the three elements, " pad " keeps its spaces, the empty one is dropped, and the number 7
    // becomes the text "7".
    EXPECT_EQ(*first->result, (QStringList{" pad ", "7"}));
    EXPECT_EQ(*second->result, *first->result);

    // One millisecond short of the 300 s lifetime, so the cached list must still answer.
    clock->advance(299'999);
    EXPECT_EQ(test::waitFor(api.devicesOf(QStringLiteral("420111"))), (QStringList{" pad ", "7"}));
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(PrekeyApiTest, AnEmptyAnswerIsCachedLikeAnyOther) {
    auto asked = start(api.devicesOf(QStringLiteral("420111")));
    api.handleDeviceList(parse(R"({"type":"device-list","phone":"420111","devices":[]})"));
    ASSERT_TRUE(test::waitUntil([&] { return asked->result.has_value(); }));
    EXPECT_TRUE(asked->result->isEmpty());

    clock->advance(299'000);
    test::waitFor(api.devicesOf(QStringLiteral("420111")));
    EXPECT_EQ(sent.size(), 1);
    // Together with the step before, this makes exactly 300 s, at which the list no longer counts.
    // It also shows that the lookup at 299 s did not extend its life.
    clock->advance(1'000);
    // Not awaited, because the frame is written as soon as the lookup starts and only the number
    // of frames matters.
    start(api.devicesOf(QStringLiteral("420111")));
    EXPECT_EQ(sent.size(), 2);
}

TEST_F(PrekeyApiTest, AnUnansweredRequestGivesNothingAndIsNotRepeatedForAWhile) {
    test::LogCapture log;
    auto first = start(api.devicesOf(QStringLiteral("420111")));
    auto shared = start(api.devicesOf(QStringLiteral("420111")));
    // No answer is delivered, so both callers wait out the real 50 ms limit. They share the
    // request, which is why the failure is logged once and not twice.
    ASSERT_TRUE(test::waitUntil([&] { return first->result && shared->result; }));
    EXPECT_TRUE(first->result->isEmpty());
    EXPECT_TRUE(shared->result->isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("[Velorin prekeys] no device list for 420111: ")), 1);

    // A late answer finds nobody waiting.
    api.handleDeviceList(parse(R"({"phone":"420111","devices":["d1"]})"));
    // Still within the 30 s pause. An empty result here also proves that the late "d1" was not
    // stored.
    clock->advance(29'999);
    EXPECT_TRUE(test::waitFor(api.devicesOf(QStringLiteral("420111"))).isEmpty());
    EXPECT_EQ(sent.size(), 1);
    // Completes the 30 s, after which the account may be asked about again.
    clock->advance(1);
    start(api.devicesOf(QStringLiteral("420111")));
    EXPECT_EQ(sent.size(), 2);
}

TEST_F(PrekeyApiTest, WithoutAUsableSocketNothingIsAskedUntilAConnectionOpens) {
    online = false;
    EXPECT_TRUE(test::waitFor(api.devicesOf(QStringLiteral("420111"))).isEmpty());
    // Being online again is not enough: the failed attempt is remembered and the clock has not
    // moved, so nothing is written yet.
    online = true;
    EXPECT_TRUE(test::waitFor(api.devicesOf(QStringLiteral("420111"))).isEmpty());
    EXPECT_TRUE(sent.isEmpty());

    // Clears remembered failures as well as lists, so the next lookup writes its request without
    // waiting for the pause to end.
    api.invalidateDeviceCache();
    start(api.devicesOf(QStringLiteral("420111")));
    EXPECT_EQ(sent.size(), 1);
    // This input contains no digits, so there is no account to ask about and the answer is empty
    // without a frame.
    EXPECT_TRUE(test::waitFor(api.devicesOf(QStringLiteral("+ ()"))).isEmpty());
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(PrekeyApiTest, AProfileChangeDropsOnlyThatAccountsList) {
    for (const char *phone : {"420111", "420222"}) {
        auto asked = start(api.devicesOf(QString::fromLatin1(phone)));
        // The answer has to follow the request, since one that nobody is waiting for is not
        // stored.
        api.handleDeviceList(Json{{"phone", phone}, {"devices", {"d"}}});
        ASSERT_TRUE(test::waitUntil([&] { return asked->result.has_value(); }));
    }
    api.forgetDevicesOf(QStringLiteral("+420 111"));
    start(api.devicesOf(QStringLiteral("420111")));
    start(api.devicesOf(QStringLiteral("420222")));
    // Two requests from the loop and one more for 420111. The list of 420222 is still cached and
    // causes no third account lookup.
    EXPECT_EQ(sent.size(), 3);
}

TEST_F(PrekeyApiTest, BundlesAreMatchedByPhoneAndDevice) {
    const Json bundle = {{"identityKey", "ik"}, {"signedPrekeyId", 3}, {"signedPrekey", "spk"},
                         {"signedPrekeySignature", "sig"}, {"oneTimePrekeyId", 9}, {"oneTimePrekey", "opk"}};
    auto wanted = start(api.fetchBundle(QStringLiteral("+420 111"), QStringLiteral("dev-1")));
    auto other = start(api.fetchBundle(QStringLiteral("420111"), QStringLiteral("dev-2")));
    // Same phone and device as the first call, so it joins that request. A different device of the
    // same phone needs its own, which gives two frames for three calls.
    auto sharing = start(api.fetchBundle(QStringLiteral("420111"), QStringLiteral("dev-1")));
    EXPECT_EQ(sent, (QStringList{R"({"type":"request-prekey-bundle","phone":"420111","deviceId":"dev-1"})",
                                 R"({"type":"request-prekey-bundle","phone":"420111","deviceId":"dev-2"})"}));

    api.handlePrekeyBundle(Json{{"type", "prekey-bundle"}, {"phone", "420111"}, {"deviceId", "dev-1"}, {"bundle", bundle}});
    // A null bundle is a valid answer meaning there is none. It ends the wait for dev-2 without
    // touching the callers waiting for dev-1.
    api.handlePrekeyBundle(parse(R"({"phone":"420111","deviceId":"dev-2","bundle":null})"));
    ASSERT_TRUE(test::waitUntil([&] { return wanted->result && other->result && sharing->result; }));
    ASSERT_TRUE(wanted->result->has_value());
    EXPECT_EQ((*wanted->result)->signedPrekeyId, 3);
    EXPECT_EQ((*wanted->result)->oneTimePrekey, QStringLiteral("opk"));
    ASSERT_TRUE(sharing->result->has_value());
    EXPECT_EQ((*sharing->result)->oneTimePrekeyId, 9);
    EXPECT_FALSE(other->result->has_value());
}

TEST_F(PrekeyApiTest, BundleFailuresAnswerNone) {
    test::LogCapture log;
    auto malformed = start(api.fetchBundle(QStringLiteral("420111"), QStringLiteral("dev-1")));
    // The identity key is a number where text is expected. The waiting caller gets no bundle and
    // the fault is logged, but no exception leaves the handler.
    api.handlePrekeyBundle(parse(R"({"phone":"420111","deviceId":"dev-1","bundle":{"identityKey":5}})"));
    ASSERT_TRUE(test::waitUntil([&] { return malformed->result.has_value(); }));
    EXPECT_FALSE(malformed->result->has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin prekeys] malformed bundle for 420111: ")));

    // The same question is asked again right away. Unlike a device list, a failed bundle is not
    // held back for a while, so this writes a second frame.
    auto unanswered = start(api.fetchBundle(QStringLiteral("420111"), QStringLiteral("dev-1")));
    ASSERT_TRUE(test::waitUntil([&] { return unanswered->result.has_value(); }));
    EXPECT_FALSE(unanswered->result->has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin prekeys] no bundle for 420111|dev-1: ")));

    online = false;
    EXPECT_FALSE(test::waitFor(api.fetchBundle(QStringLiteral("420111"), QStringLiteral("dev-1"))).has_value());
    online = true;
    EXPECT_FALSE(test::waitFor(api.fetchBundle(QStringLiteral("420111"), QString())).has_value());
    // Only the malformed and the unanswered request were written. Being offline and passing an
    // empty device id both end before anything is sent.
    EXPECT_EQ(sent.size(), 2);
}

TEST_F(PrekeyApiTest, PublishingAndCounts) {
    // With neither one-time keys nor a signed key there is nothing to publish, so no frame is
    // written.
    api.publishPrekeys({}, std::nullopt);
    EXPECT_TRUE(sent.isEmpty());
    api.publishPrekeys({parse(R"({"keyId":1,"publicKey":"a"})")}, parse(R"({"keyId":7,"publicKey":"s","signature":"g"})"));
    // Without a signed key the signedPrekey field is left out, not sent as null.
    api.publishPrekeys({parse(R"({"keyId":2,"publicKey":"b"})")}, std::nullopt);
    api.requestPrekeyCount();
    EXPECT_EQ(sent, (QStringList{
                        R"({"type":"publish-prekeys","signedPrekey":{"keyId":7,"publicKey":"s","signature":"g"},"oneTimePrekeys":[{"keyId":1,"publicKey":"a"}]})",
                        R"({"type":"publish-prekeys","oneTimePrekeys":[{"keyId":2,"publicKey":"b"}]})",
                        R"({"type":"prekey-count"})"}));

    QList<qint64> counts;
    QObject::connect(&api, &WebSocketPrekeyApi::prekeyCounts, [&](qint64 remaining) { counts.append(remaining); });
    // A fraction is cut off, not rounded, so 17.9 is reported as 17. The next two answers have a
    // missing and a null count and emit no signal, which leaves 17 as the only entry.
    api.handleCount(parse(R"({"type":"prekey-count","remaining":17.9})"));
    api.handleCount(parse(R"({"type":"prekeys-accepted"})"));
    api.handleCount(parse(R"({"type":"prekeys-accepted","remaining":null})"));
    EXPECT_EQ(counts, QList<qint64>{17});
    // Text in place of a number is an error even if it reads as one.
    EXPECT_THROW(api.handleCount(parse(R"({"remaining":"5"})")), FormatException);
}

// A phone or device id of the wrong JSON type throws to the caller of the handler, even with no
// request waiting. A malformed bundle inside a well-formed answer is treated more mildly, as the
// test above shows.
TEST_F(PrekeyApiTest, AnswersOfTheWrongKindFailTheFrame) {
    EXPECT_THROW(api.handleDeviceList(parse(R"({"phone":420111,"devices":[]})")), FormatException);
    EXPECT_THROW(api.handlePrekeyBundle(parse(R"({"phone":"420111","deviceId":3})")), FormatException);
}

TEST_F(PrekeyApiTest, DisposeEndsEveryWaitingRequest) {
    QList<qint64> counts;
    QObject::connect(&api, &WebSocketPrekeyApi::prekeyCounts, [&](qint64 remaining) { counts.append(remaining); });
    // The limits of 10 s are far above the 1 s allowed below, so the lookups can only have ended
    // because of dispose and not by running out of time.
    WebSocketPrekeyApi::Timing patient{10s, 10s, 300s, 30s};
    WebSocketPrekeyApi slow([](const QString &) { return true; }, [] { return true; }, patient);
    auto devices = start(slow.devicesOf(QStringLiteral("420111")));
    auto bundle = start(slow.fetchBundle(QStringLiteral("420111"), QStringLiteral("d")));
    slow.dispose();
    ASSERT_TRUE(test::waitUntil([&] { return devices->result && bundle->result; }, 1s));
    EXPECT_TRUE(devices->result->isEmpty());
    EXPECT_FALSE(bundle->result->has_value());
    // The online callback still returns true, so it is dispose alone that rules out publishing.
    EXPECT_FALSE(slow.canPublish());

    api.dispose();
    // The signal is connected to the fixture's API, and after dispose an otherwise valid count
    // must not reach the listener.
    api.handleCount(parse(R"({"remaining":3})"));
    EXPECT_TRUE(counts.isEmpty());
}

} // namespace
} // namespace velorin
