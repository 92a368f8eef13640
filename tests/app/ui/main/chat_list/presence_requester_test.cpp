/*
 * Runs a PresenceRequester on hand-driven timers and records the value passed with each request,
 * so 30-second intervals pass without real waiting.
 */
#include "support/manual_timers.h"
#include "ui/main/chat_list/presence_requester.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

TEST(PresenceRequester, AsksAtOnceAndEveryIntervalWithTheSettingOfThatMoment) {
    test::ManualTimers timers;
    QList<bool> requests;
    bool sharing = true;
    {
        PresenceRequester requester([&](bool isOnline) { requests.append(isOnline); }, [&] { return sharing; },
                                    timers.source(), 30s);
        EXPECT_TRUE(requests.isEmpty());
        requester.start();
        EXPECT_EQ(requests, QList<bool>{true});
        timers.advance(29s);
        EXPECT_EQ(requests.size(), 1);
        // The setting is read when a request goes out: this change shows up in the request at 30
        // s.
        sharing = false;
        timers.advance(1s);
        EXPECT_EQ(requests, (QList<bool>{true, false}));
        // Two full intervals, hence two more requests.
        timers.advance(60s);
        EXPECT_EQ(requests, (QList<bool>{true, false, false, false}));
    }
    // Gone with its screen: no more requests.
    timers.advance(120s);
    EXPECT_EQ(requests.size(), 4);
}

} // namespace
} // namespace velorin
