/*
 * Checks which page the application shows, given two inputs: whether loading has finished and
 * whether someone is signed in. The table test replays steps on a bare router and compares the
 * final page and the announced changes. The view test adds the widgets and checks when a page is
 * built and when the one before it is destroyed. The sign-in value is handed to the router on
 * construction and drives it afterwards, so it is declared first and outlives the router.
 */
#include "core/utils/state_value.h"
#include "ui/root/root_router.h"
#include "ui/root/root_router_view.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace velorin {
namespace {

using Page = RootRouter::Page;

// One step of what happens to the router: the loading screen finishing, or
// the sign-in state being set (also to the value it already has).
struct Step {
    enum class Kind { loadingDone, signedIn, signedOut } kind;
};

struct RouteCase {
    const char *name;
    bool signedInAtStart;
    std::vector<Step::Kind> steps;
    Page expected;
    // The pages announced on the way, in order.
    std::vector<Page> announced;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// messages instead of the raw bytes.
void PrintTo(const RouteCase &c, std::ostream *os) {
    *os << c.name;
}

class RootRouterTest : public testing::TestWithParam<RouteCase> {};

TEST_P(RootRouterTest, ShowsThePageTheStateAsksFor) {
    const RouteCase &c = GetParam();
    StateValue<bool> loggedIn(c.signedInAtStart);
    RootRouter router(loggedIn);
    std::vector<Page> announced;
    // Connected after construction, so the list holds changes only and not the loading page the
    // router starts on.
    QObject::connect(&router, &RootRouter::pageChanged, [&](Page page) { announced.push_back(page); });
    EXPECT_EQ(router.page(), Page::loading);
    for (Step::Kind step : c.steps) {
        switch (step) {
        case Step::Kind::loadingDone:
            router.loadingDone();
            break;
        case Step::Kind::signedIn:
            loggedIn.set(true);
            break;
        case Step::Kind::signedOut:
            loggedIn.set(false);
            break;
        }
    }
    EXPECT_EQ(router.page(), c.expected);
    EXPECT_EQ(announced, c.announced);
}

using K = Step::Kind;
// The last case has five steps but three announcements: the first loadingDone shows the shell,
// signing out the link page and signing in the shell again, while the two later loadingDone steps
// announce nothing. Before loading is done, a changed session moves nothing, as the first case
// shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RootRouterTest,
    testing::Values(
        RouteCase{"LoadingStaysUntilDoneWhateverTheSession", true, {K::signedOut, K::signedIn}, Page::loading, {}},
        RouteCase{"FreshProfileGoesToTheLinkScreen", false, {K::loadingDone}, Page::linkDevice, {Page::linkDevice}},
        RouteCase{"SignedInGoesToTheShell", true, {K::loadingDone}, Page::shell, {Page::shell}},
        RouteCase{"SignInOnTheLinkScreenMovesOnToTheShell",
                  false,
                  {K::loadingDone, K::signedIn},
                  Page::shell,
                  {Page::linkDevice, Page::shell}},
        RouteCase{"LogoutWhileTheShellIsShownReturnsToTheLinkScreen",
                  true,
                  {K::loadingDone, K::signedOut},
                  Page::linkDevice,
                  {Page::shell, Page::linkDevice}},
        RouteCase{"AnEqualSessionDoesNotRebuildTheLinkScreen",
                  false,
                  {K::loadingDone, K::signedOut, K::signedOut},
                  Page::linkDevice,
                  {Page::linkDevice}},
        RouteCase{"TheLoadingScreenIsShownOncePerRun",
                  true,
                  {K::loadingDone, K::signedOut, K::loadingDone, K::signedIn, K::loadingDone},
                  Page::shell,
                  {Page::shell, Page::linkDevice, Page::shell}}),
    [](const testing::TestParamInfo<RouteCase> &info) { return std::string(info.param.name); });

TEST(RootRouterViewTest, BuildsEachPageFreshAndLetsTheOldOneGoAfterItsCallback) {
    StateValue<bool> loggedIn(false);
    std::vector<Page> built;
    auto *router = new RootRouter(loggedIn);
    RootRouterView view(router, [&](Page page) {
        built.push_back(page);
        return new QLabel();
    });
    // A QPointer turns null when its widget is destroyed, so the test can ask whether an old page
    // still exists without touching freed memory.
    QPointer<QWidget> loading = view.page();
    view.router().loadingDone();
    // The loading screen's own callback finished the loading: it must still
    // exist until control returns to the event loop.
    ASSERT_TRUE(loading);
    // Hiding happens at once even though deletion waits, so the old page does not stay visible
    // beside the new one.
    EXPECT_TRUE(loading->isHidden());
    QPointer<QWidget> link = view.page();
    // No event loop runs in this test, so the queued deletions have to be delivered by hand;
    // nullptr means for every receiver.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(loading);
    loggedIn.set(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(link);
    // Unlike the router's announcements, the built pages include the loading page, which the view
    // needs from the start.
    EXPECT_EQ(built, (std::vector<Page>{Page::loading, Page::linkDevice, Page::shell}));
    EXPECT_NE(view.page(), nullptr);
}

} // namespace
} // namespace velorin
