/*
 * Drives AiGenerationService against a relay server on loopback and checks the states it
 * publishes, the notification it raises and the file it leaves. The fixture builds the service
 * from callbacks into its own fields, so a test changes the phone or the foreground flag and the
 * next run sees it. A test scripts the relay's answers first, then start() launches generate(),
 * tick() moves the manual timers and finish() waits for the end of the run. Network answers arrive
 * in real time while pauses pass only through tick(), so tests wait for a request or a timer
 * before they move time.
 */
#include "infra/ai/ai_generation_service.h"

#include "core/config/api_auth.h"
#include "data/services/ai_api.h"
#include "infra/desktop/notification_helper.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fixed_locale.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/relay/relay_ai.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using test::RelayAiAnswer;
using test::RelayAiCall;

// A small picture whose size differs from the 544 by 960 that start() asks for, so a scripted
// answer cannot be mistaken for the relay's own.
const QByteArray kPng = test::RelayAi::imageOf(6, 4);
const QString kStillGenerating =
    QStringLiteral("The connection dropped, but the image is still being generated. Try again in a moment.");

// Wraps one image as base64 in the `images` array; the service is expected to hand it back
// decoded, hence the comparisons with the raw kPng.
QByteArray imagesBody(const QByteArray &image) {
    return "{\"images\":[\"" + image.toBase64() + "\"]}";
}

// A client whose generation fails in a way no answer of the server words.
class BrokenAiApi : public AiApi {
public:
    using AiApi::AiApi;
    // The unreachable co_return is what makes this a coroutine. Without it the exception would
    // leave the call itself instead of being kept in the task and thrown where the task is
    // awaited.
    QCoro::Task<QByteArray> generateImage(QString, QString, QString, int, int) override {
        throw std::runtime_error("broken");
        co_return QByteArray();
    }
};

class AiGenerationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Listening comes first because the endpoint given to the client below needs the relay's
        // port.
        ASSERT_TRUE(relay.listen());
        ASSERT_TRUE(folder.isValid());
        auth->setDeviceToken(relay.issueRestToken(QStringLiteral("420111")));
        build(std::make_shared<AiApi>(ServerEndpoint::loopback(relay.port()), auth, locale, clock, timers.source(),
                                      AiApi::Timing{1000ms, 3s, 1200s}));
    }

    // Replaces the service, so a test may call it again with another client. The lambdas read the
    // fixture's fields when they are called, so a change to `phone` or `inForeground` after
    // building still counts. `states` is not cleared here.
    void build(std::shared_ptr<AiApi> api) {
        AiGenerationService::Services services;
        services.api = std::move(api);
        services.locale = locale;
        services.phone = [this] { return phone; };
        services.inForeground = [this] { return inForeground; };
        services.notifications = [this] { return notifications; };
        services.privateFolder = [this] { return folder.path(); };
        services.clock = clock;
        services.timers = timers.source();
        service = std::make_unique<AiGenerationService>(std::move(services), AiGenerationService::Timing{3s});
        // There is no context object, so the connection lasts as long as the service does. Each
        // signal stores a copy of the whole state, which keeps the order of changes for later
        // checks.
        QObject::connect(service.get(), &AiGenerationService::changed, [this] { states.push_back(service->state()); });
    }

    using Run = std::shared_ptr<test::detail::WaitOutcome<void>>;

    // Launches a run without waiting for it; `done` in the returned outcome turns true at the end.
    // A run that ends without suspending is already done on return.
    Run start() {
        auto run = std::make_shared<test::detail::WaitOutcome<void>>();
        test::detail::runToEnd(service->generate(QStringLiteral("a cat"), QString(), 544, 960), run);
        return run;
    }

    // Moves time on by `by`, letting every request it starts reach the relay.
    void tick(std::chrono::milliseconds by = 3s) {
        // One pass of the event loop does not wait for answers; callers use waitUntil for those.
        // The default of 3s equals the service's timing in build(), so one tick is enough to bring
        // out one queue request.
        timers.advance(by);
        QCoreApplication::processEvents();
    }

    // A failed ASSERT returns from this helper only, so the checks after it in the test still run.
    void finish(const Run &run) { ASSERT_TRUE(test::waitUntil([&] { return run->done; })); }

    // Paths are compared whole, so a job is counted under its own id, as in /api/ai/job/job-1.
    int callsTo(const char *path) const {
        int count = 0;
        for (const auto &call : relay.restCalls())
            if (call["path"] == path) ++count;
        return count;
    }

    QStringList resultFiles() const { return QDir(folder.path()).entryList(QDir::Files); }

    test::RelayServer relay;
    test::ManualTimers timers;
    // This start value turns up again in the name of the result file, so the two must be changed
    // together.
    std::shared_ptr<const Clock> clock = timers.clock(1'767'225'600'000);
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QStringLiteral("en_US")));
    std::shared_ptr<ApiAuth> auth = std::make_shared<ApiAuth>(nullptr, nullptr, nullptr);
    std::shared_ptr<test::FakeLocalNotifications> plugin = std::make_shared<test::FakeLocalNotifications>();
    std::shared_ptr<NotificationHelper> notifications = std::make_shared<NotificationHelper>(plugin, locale);
    QTemporaryDir folder;
    QString phone = QStringLiteral("420111");
    bool inForeground = true;
    // Declared after the relay, the timers and the folder, so it is destroyed before them and can
    // still remove its result file from the folder.
    std::unique_ptr<AiGenerationService> service;
    std::vector<AiGenerationState> states;
};

TEST_F(AiGenerationServiceTest, ARunGoesFromLoadingToItsImageAndFollowsTheQueueMeanwhile) {
    // With two polls set, the third one brings the image: the first tick sends poll 1 and the loop
    // below sends polls 2 and 3.
    relay.ai().setJobPolls(2);
    relay.ai().setQueueStatus(test::RelayJson{{"position", 2}, {"total", 5}, {"processing", false}});
    service->setPageOpen(true);
    auto run = start();
    // The queue's timer and the job's pause.
    ASSERT_TRUE(test::waitUntil([&] { return timers.running() == 2; }));
    EXPECT_EQ(service->state(), AiGenerationState::loading());

    tick();
    ASSERT_TRUE(test::waitUntil([&] { return service->state().queuePosition.has_value(); }));
    EXPECT_TRUE(service->state().isLoading);
    EXPECT_EQ(service->state().queuePosition, 2);
    EXPECT_EQ(service->state().queueTotal, 5);

    for (int poll = 2; poll <= 3; ++poll) {
        // Both timers must be running again before time moves. A tick that came before the job's
        // pause had started would not count towards it, and the poll awaited below would not come
        // due.
        ASSERT_TRUE(test::waitUntil([&] { return timers.running() == 2; }));
        tick();
        ASSERT_TRUE(test::waitUntil([&] { return callsTo("/api/ai/job/job-1") == poll; }));
    }
    finish(run);
    // A queue answer still out when the run ended may yet write its figures.
    EXPECT_FALSE(service->state().isLoading);
    // No answer was scripted, so the relay makes an image of the size it was asked for. The match
    // shows that 544 and 960 arrived as width and height in that order.
    EXPECT_EQ(service->state().resultBytes, test::RelayAi::imageOf(544, 960));
    EXPECT_EQ(service->state().errorMessage, std::nullopt);
    EXPECT_TRUE(plugin->onScreen.empty());
    EXPECT_TRUE(resultFiles().isEmpty());
    // The run's timer is gone with it.
    EXPECT_FALSE(timers.nextDue());
}

// A result counts as seen only when the page is open and the window is in front, so either one
// missing is enough for a notification and a file.
TEST_F(AiGenerationServiceTest, AResultTheUserCannotSeeIsAnnouncedWithItsImageInThePrivateFolder) {
    struct Case {
        const char *name;
        bool pageOpen;
        bool inForeground;
        bool announced;
    };
    for (const auto &c : {Case{"page closed", false, true, true}, Case{"window in the background", true, false, true},
                          Case{"page open in front", true, true, false}}) {
        SCOPED_TRACE(c.name);
        plugin->onScreen.clear();
        // Each new run removes the file of the case before, so the file count below is 0 or 1 for
        // this case alone.
        service->setPageOpen(c.pageOpen);
        inForeground = c.inForeground;
        relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(200, imagesBody(kPng)));
        auto run = start();
        finish(run);
        EXPECT_EQ(service->state().resultBytes, kPng);
        EXPECT_EQ(plugin->onScreen.size(), c.announced ? 1u : 0u);
        EXPECT_EQ(resultFiles().size(), c.announced ? 1 : 0);
        if (!c.announced) continue;
        const auto &shown = plugin->onScreen.at(NotificationHelper::kAiResultId);
        EXPECT_EQ(shown.title, QStringLiteral("Your image is ready"));
        EXPECT_EQ(shown.payload, QStringLiteral(R"({"aiResult":true})"));
        const QString file = resultFiles().constFirst();
        EXPECT_TRUE(file.startsWith(QStringLiteral("ai_result_1767225600000")));
        EXPECT_TRUE(file.endsWith(QStringLiteral(".png")));
        EXPECT_EQ(shown.details.picturePath, QDir(folder.path()).filePath(file));
        QFile written(shown.details.picturePath);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), kPng);
        EXPECT_EQ(service->resultFile(), shown.details.picturePath);
    }
}

TEST_F(AiGenerationServiceTest, TheResultFileGoesWhenThePageShowsTheResultOrTheNextRunStarts) {
    // The last argument lets the answer serve two runs, the first and the second. The page starts
    // out closed, so the result is written to the folder.
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(200, imagesBody(kPng)), 2);
    auto first = start();
    finish(first);
    ASSERT_EQ(resultFiles().size(), 1);
    service->setPageOpen(true);
    EXPECT_TRUE(resultFiles().isEmpty());
    EXPECT_FALSE(service->resultFile());

    // With the page closed again, the second result is announced and leaves a file for the third
    // run to remove.
    service->setPageOpen(false);
    auto second = start();
    finish(second);
    ASSERT_EQ(resultFiles().size(), 1);
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(500));
    auto third = start();
    // Checked before finish(), because the old file has to go when the run starts and not when its
    // answer comes in.
    EXPECT_TRUE(resultFiles().isEmpty());
    finish(third);

    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(200, imagesBody(kPng)));
    auto fourth = start();
    finish(fourth);
    ASSERT_EQ(resultFiles().size(), 1);
    // Destroying the service must remove the file too, here with the page still closed and no
    // further run.
    service.reset();
    EXPECT_TRUE(resultFiles().isEmpty());
}

TEST_F(AiGenerationServiceTest, ASecondGenerateWhileOneRunsIsDropped) {
    // The 200ms delay keeps the first run open while the second is started.
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(200, imagesBody(kPng), 200ms));
    auto first = start();
    ASSERT_TRUE(test::waitUntil([&] { return callsTo("/api/ai/generate") == 1; }));
    auto second = start();
    // Nothing is awaited here: the dropped call has to end inside start() itself.
    EXPECT_TRUE(second->done);
    finish(first);
    EXPECT_EQ(callsTo("/api/ai/generate"), 1);
    EXPECT_EQ(service->state().resultBytes, kPng);
}

TEST_F(AiGenerationServiceTest, WithoutAPhoneNothingIsSent) {
    phone.clear();
    auto run = start();
    finish(run);
    EXPECT_EQ(service->state(), (AiGenerationState{false, {}, QStringLiteral("Error: phone number not found."), {}, {}}));
    // The locale changes on a service that is already built, so the message has to be worded when
    // the run fails and not at construction.
    locale->set(QLocale(QStringLiteral("cs_CZ")));
    auto czech = start();
    finish(czech);
    EXPECT_EQ(service->state().errorMessage, QStringLiteral("Chyba: Telefonní číslo nenalezeno."));
    // Covers both runs: the missing phone ends each of them before a request goes out.
    EXPECT_TRUE(relay.restCalls().empty());
}

TEST_F(AiGenerationServiceTest, AFailureEndsAsItsMessageAndANewRunClearsTheOldResult) {
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(200, imagesBody(kPng)));
    auto first = start();
    finish(first);
    ASSERT_EQ(service->state().resultBytes, kPng);
    // Drops the states of the first run, so that front() below is the first state of the second.
    states.clear();

    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(403));
    auto second = start();
    finish(second);
    // Two states are the least to expect, loading and then the failure; the ASSERT also keeps
    // front() off an empty vector. Equality with loading() covers the whole state, so an image
    // left over from the first run would show as a difference.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), AiGenerationState::loading());
    EXPECT_EQ(service->state(),
              (AiGenerationState{false, {}, QStringLiteral("You are not allowed to use the AI."), {}, {}}));
}

TEST_F(AiGenerationServiceTest, AFailureOfAnotherKindAsksTheQueueWhetherTheJobStillRuns) {
    // Time is not moved in this test, so the queue is asked because of the failure and not because
    // its timer came due.
    build(std::make_shared<BrokenAiApi>(ServerEndpoint::loopback(relay.port()), auth, locale, clock, timers.source(),
                                        AiApi::Timing{}));
    struct Case {
        test::RelayJson queue;
        std::optional<RelayAiAnswer> answer;
        QString expected;
    };
    const QString unreachable = QStringLiteral("Could not reach the AI.");
    // A total of 1 gives the softer message whether the job is being processed at position 0 or
    // waits at position 1. A total of 0, or a queue request that itself fails, gives the plain
    // one.
    const std::vector<Case> cases = {
        {{{"position", 0}, {"total", 1}, {"processing", true}}, std::nullopt, kStillGenerating},
        {{{"position", 1}, {"total", 1}, {"processing", false}}, std::nullopt, kStillGenerating},
        {{{"position", 0}, {"total", 0}, {"processing", false}}, std::nullopt, unreachable},
        {{}, RelayAiAnswer::reply(500), unreachable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.queue.dump());
        relay.ai().setQueueStatus(c.queue);
        if (c.answer) relay.ai().script(RelayAiCall::QueueStatus, *c.answer);
        auto run = start();
        finish(run);
        EXPECT_EQ(service->state(), (AiGenerationState{false, {}, c.expected, {}, {}}));
        EXPECT_FALSE(timers.nextDue());
    }
}

TEST_F(AiGenerationServiceTest, AtMostOneQueueAskIsOutAgainstASlowServer) {
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::hold());
    // The held generate request keeps the run open, while the first queue answer is late by 300ms
    // of real time, which ticks do not shorten.
    relay.ai().script(RelayAiCall::QueueStatus,
                      RelayAiAnswer::reply(200, R"({"position":2,"total":5})", std::chrono::milliseconds(300)));
    auto run = start();
    ASSERT_TRUE(test::waitUntil([&] { return callsTo("/api/ai/generate") == 1; }));
    tick();
    ASSERT_TRUE(test::waitUntil([&] { return callsTo("/api/ai/queue-status") == 1; }));
    // Four more intervals, 12s of manual time, pass while the first answer is out. None of them
    // may send a request, so the count below stays at 1.
    for (int i = 0; i < 4; ++i) tick();
    ASSERT_TRUE(test::waitUntil([&] { return service->state().queuePosition.has_value(); }));
    EXPECT_EQ(callsTo("/api/ai/queue-status"), 1);
    // With the answer in, the next interval may ask again.
    tick();
    ASSERT_TRUE(test::waitUntil([&] { return callsTo("/api/ai/queue-status") == 2; }));
    // The number of calls alone would not reveal an overlap, so the relay's peak of open calls is
    // checked as well.
    EXPECT_EQ(relay.ai().mostOpenCalls(RelayAiCall::QueueStatus), 1);
    // The held request ends at the client's limit.
    finish(run);
}

TEST_F(AiGenerationServiceTest, ANotificationThatFailsIsLoggedAndKeepsTheResult) {
    plugin->failure = QStringLiteral("no notification service");
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(200, imagesBody(kPng)));
    // Has to exist before the run starts, or the line logged during the run would be missed.
    test::LogCapture log;
    auto run = start();
    finish(run);
    EXPECT_EQ(service->state().resultBytes, kPng);
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin ai] could not show result notification: ")));
}

} // namespace
} // namespace velorin
