/*
 * Checks how reported traffic becomes TrafficUpdate events. Each tracked piece emits an event at
 * once, and a quiet period then emits another that clears its direction. The meter writes to the
 * events vector through its callback and takes its timers from ManualTimers, so time passes only
 * when a test calls advance().
 */
#include "infra/websocket/websocket_traffic_meter.h"
#include "support/manual_timers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace velorin {
namespace {

class TrafficMeterTest : public ::testing::Test {
protected:
    static constexpr std::chrono::milliseconds kIdle{20};

    test::ManualTimers timers;
    std::vector<TrafficUpdate> events;
    // Declared last because its initializer uses timers; it is also destroyed before the timers
    // and events that it refers to.
    WebSocketTrafficMeter meter{[this](const TrafficUpdate &update) { events.push_back(update); }, kIdle,
                                timers.source()};
};

TEST_F(TrafficMeterTest, KilobytesAreWholeAndAtLeastOne) {
    struct Case {
        qint64 size;
        int kb;
    };
    // Division by 1024 rounds down, so 5000 gives 4, and results below 1 become 1. The last size
    // would give 2^40, too much for an int, and is capped at 2^30.
    const Case cases[] = {{0, 1}, {100, 1}, {1023, 1}, {1024, 1}, {2047, 1}, {2048, 2},
                          {5000, 4}, {-5, 1}, {qint64{1} << 50, 1 << 30}};
    for (const auto &c : cases) EXPECT_EQ(WebSocketTrafficMeter::kilobytes(c.size), c.kb) << c.size;
}

TEST_F(TrafficMeterTest, AnUploadGoesIdleAfterTheQuietPeriod) {
    meter.trackUpload(100);
    ASSERT_EQ(events.size(), 1u);
    // The fields are download KB, download active, upload active and upload KB.
    EXPECT_EQ(events[0], (TrafficUpdate{0, false, true, 1}));
    timers.advance(kIdle - 1ms);
    EXPECT_EQ(events.size(), 1u);
    timers.advance(1ms);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (TrafficUpdate{0, false, false, 0}));
}

TEST_F(TrafficMeterTest, EachPieceEmitsItsOwnSizeAndOneIdleEndsARun) {
    meter.trackUpload(5000);
    meter.trackUpload(100);
    meter.trackUpload(3 * 1024);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].upKb, 4);
    EXPECT_EQ(events[1].upKb, 1);
    EXPECT_EQ(events[2].upKb, 3);
    // Long enough for a timer per piece to fire, yet just one idle event may follow.
    timers.advance(3 * kIdle);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3], (TrafficUpdate{0, false, false, 0}));
}

TEST_F(TrafficMeterTest, DirectionsAreIndependent) {
    meter.trackDownload(4096);
    meter.trackUpload(100);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (TrafficUpdate{4, true, false, 0}));
    // The upload event carries the download state unchanged.
    EXPECT_EQ(events[1], (TrafficUpdate{4, true, true, 1}));
    timers.advance(kIdle);
    // Each direction went idle with an event of its own.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back(), (TrafficUpdate{0, false, false, 0}));
}

TEST_F(TrafficMeterTest, DisposeStopsPendingIdleEvents) {
    meter.trackUpload(100);
    meter.trackDownload(100);
    meter.dispose();
    EXPECT_EQ(timers.running(), 0);
    timers.advance(3 * kIdle);
    EXPECT_EQ(events.size(), 2u);
}

} // namespace
} // namespace velorin
