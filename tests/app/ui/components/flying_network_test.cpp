/*
 * Checks a network of drifting dots at three levels: the step and pulse of one dot, the model's
 * lines and clock, and the widget that paints them. Positions are shares of the area from 0 to 1
 * and speeds are shares per second, so pixels matter only for line lengths and painting. The tests
 * pass the time in by hand, through step, tick and frame, and compare the positions with worked
 * values.
 */
#include "ui/components/flying_network.h"
#include "ui/components/flying_network_model.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

FlyingNode nodeAt(double x, double y, double vx = 0, double vy = 0) {
    FlyingNode node;
    node.x = x;
    node.y = y;
    node.vx = vx;
    node.vy = vy;
    return node;
}

// A network of 50 dots filling a shown window of 400 × 300.
struct ShownNetwork {
    explicit ShownNetwork(NetworkTheme theme) : network(new FlyingNetwork(theme, 50, &window)) {
        window.resize(400, 300);
        // No layout holds the network, so its size is set by hand, after the window has got its
        // own.
        network->setGeometry(window.rect());
        window.show();
    }

    // Declared before the network: members are built in this order, and the network needs a
    // finished window as its parent.
    QWidget window;
    FlyingNetwork *network;
};

// In the first case 0.99 + 0.03 gives 1.02, past the edge, so x is put on 1 and vx changes sign.
// In the third, 0.01 - 0.01 gives exactly 0, which is not past the edge, so the speed stays.
// Speeds are compared exactly, as a turn changes only their sign.
TEST(FlyingNodeTest, ANodeThatCrossesAnEdgeTurnsBackAndIsPutOnItOneOnAnEdgeKeepsGoing) {
    const struct {
        const char *name;
        FlyingNode before;
        double deltaMs;
        FlyingNode after;
    } cases[] = {
        {"crosses 1", nodeAt(0.99, 0.5, 0.03, 0), 1000, nodeAt(1, 0.5, -0.03, 0)},
        {"crosses 0", nodeAt(0.5, 0.01, 0, -0.03), 1000, nodeAt(0.5, 0, 0, 0.03)},
        {"lands on 0", nodeAt(0.5, 0.01, 0, -0.01), 1000, nodeAt(0.5, 0, 0, -0.01)},
        {"starts on 0 and goes on", nodeAt(0, 0.5, -0.01, 0), 0, nodeAt(0, 0.5, -0.01, 0)},
        {"inside", nodeAt(0.5, 0.5, 0.02, -0.02), 500, nodeAt(0.51, 0.49, 0.02, -0.02)},
    };
    for (const auto &c : cases) {
        FlyingNode node = c.before;
        node.step(c.deltaMs);
        EXPECT_NEAR(node.x, c.after.x, 1e-12) << c.name;
        EXPECT_NEAR(node.y, c.after.y, 1e-12) << c.name;
        EXPECT_EQ(node.vx, c.after.vx) << c.name;
        EXPECT_EQ(node.vy, c.after.vy) << c.name;
    }
    // The one that landed on 0 turns only when it crosses it.
    FlyingNode landed = nodeAt(0.5, 0, 0, -0.01);
    // The step leads to -0.001, which is past the edge: the dot is put back on 0 and its speed
    // turns to 0.01.
    landed.step(100);
    EXPECT_EQ(landed.y, 0);
    EXPECT_EQ(landed.vy, 0.01);
}

TEST(FlyingNodeTest, TheDotPulsesFromThirtyPercentToFullAtHalfItsPeriod) {
    FlyingNode node;
    node.periodMs = 6000;
    node.phaseMs = 0;
    // A quarter of the period, 1500 of 6000 ms, is halfway up: 0.3 + 0.7 / 2 = 0.65. At 9000 ms
    // the pulse has wrapped round and stands where it stood at 3000.
    const struct {
        qint64 elapsedMs;
        double opacity;
    } cases[] = {{0, 0.3}, {1500, 0.65}, {3000, 1.0}, {4500, 0.65}, {6000, 0.3}, {9000, 1.0}};
    for (const auto &c : cases) EXPECT_NEAR(node.opacityAt(c.elapsedMs), c.opacity, 1e-12) << c.elapsedMs;
    // A phase of half the period starts the dot at full opacity.
    node.phaseMs = 3000;
    EXPECT_NEAR(node.opacityAt(0), 1.0, 1e-12);
}

TEST(FlyingNodeTest, RandomNodesStayInTheirRanges) {
    // The fixed seed gives the same thousand dots on each run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (int i = 0; i < 1000; ++i) {
        const FlyingNode node = FlyingNode::random(generator);
        EXPECT_TRUE(node.x >= 0 && node.x < 1 && node.y >= 0 && node.y < 1);
        EXPECT_TRUE(node.vx >= -0.03 && node.vx < 0.03 && node.vy >= -0.03 && node.vy < 0.03);
        EXPECT_TRUE(node.periodMs >= 5000 && node.periodMs <= 6499);
        // The phase is held to the longest period, 6499, not to the dot's own, so it may exceed
        // that one.
        EXPECT_TRUE(node.phaseMs >= 0 && node.phaseMs <= 6499);
    }
}

TEST(FlyingNetworkModelTest, LinesJoinDotsCloserThan180PxFainterWithDistance) {
    // The opacity falls in a straight line, 0.8 × (1 - distance / 180): 90 px gives 0.4. From 180
    // on it stays 0 and must not go negative.
    const struct {
        double distance;
        double opacity;
    } cases[] = {{0, 0.8}, {90, 0.4}, {179, 0.8 / 180}, {180, 0}, {250, 0}};
    for (const auto &c : cases) EXPECT_NEAR(FlyingNetworkModel::lineOpacity(c.distance), c.opacity, 1e-12);

    QRandomGenerator generator(1);
    FlyingNetworkModel model(3, generator);
    // On a 1000 × 1000 area: a and b at the same place, c 180 px from a.
    model.nodes()[0] = nodeAt(0.1, 0.1);
    model.nodes()[1] = nodeAt(0.1, 0.1);
    model.nodes()[2] = nodeAt(0.28, 0.1);
    // Here c is 0.18 × 1000 = 180 px from both others, just too far, so only a and b are joined.
    // At 500 × 500 it is 90 px away, and all three pairs are.
    const auto lines = model.lines(QSizeF(1000, 1000));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].from, 0);
    EXPECT_EQ(lines[0].to, 1);
    EXPECT_DOUBLE_EQ(lines[0].opacity, 0.8);
    // Positions are shares of the area: a smaller one joins the same dots.
    EXPECT_EQ(model.lines(QSizeF(500, 500)).size(), 3);
}

TEST(FlyingNetworkModelTest, MotionFollowsTheTimeBetweenFramesAndTheCountDecidesRegeneration) {
    QRandomGenerator generator(3);
    FlyingNetworkModel model(2, generator);
    model.nodes()[0] = nodeAt(0.5, 0.5, 0.02, 0);
    // tick takes the time since the start, not the time since the last tick: the steps are 250 and
    // 750 ms, so x moves by 0.02 × 1 s to 0.52. Read as differences, the two would add up to 1250
    // ms and give 0.525.
    model.tick(250ms);
    model.tick(1000ms);
    EXPECT_NEAR(model.nodes()[0].x, 0.52, 1e-12);
    EXPECT_EQ(model.elapsedMs(), 1000);
    // Setting the count it already has must keep the dots, so the moved x is still there.
    model.setNodeCount(2);
    EXPECT_NEAR(model.nodes()[0].x, 0.52, 1e-12);
    model.setNodeCount(5);
    EXPECT_EQ(model.nodeCount(), 5);
}

TEST(FlyingNetworkTest, NoneDrawsNothingWhileTheDotsMoveOnAndAnotherThemeShowsThemWhereTheyAre) {
    ShownNetwork shown(NetworkTheme::none);
    auto *network = shown.network;
    const QImage before = network->grab().toImage();
    for (int y = 0; y < before.height(); y += 7)
        for (int x = 0; x < before.width(); x += 7) ASSERT_EQ(qAlpha(before.pixel(x, y)), 0) << x << "," << y;

    // A copy, since the frames below change the dot inside the model.
    const FlyingNode start = network->model().nodes()[0];
    network->frame(0s);
    network->frame(2s);
    const FlyingNode moved = network->model().nodes()[0];
    EXPECT_NE(std::pair(start.x, start.y), std::pair(moved.x, moved.y));

    network->setTheme(NetworkTheme::white);
    const QImage after = network->grab().toImage();
    // A dot can stand on 1, which gives x = 400 or y = 300, one past the last pixel; the reading
    // below is therefore capped at 399 and 299.
    const QPoint dot(int(moved.x * 400), int(moved.y * 300));
    EXPECT_GT(qAlpha(after.pixel(std::min(dot.x(), 399), std::min(dot.y(), 299))), 0);
}

// Screens over the network repaint parts of it many times between two
// movements of the dots (each tile of a scrolling gallery); those paints
// show the frame already drawn, and the next movement draws a new one.
TEST(FlyingNetworkTest, TheNetworkIsDrawnOncePerMovementHoweverOftenItIsPainted) {
    ShownNetwork shown(NetworkTheme::white);
    auto *network = shown.network;
    network->frame(0s);
    network->grab();
    const QImage drawn = network->drawnFrame();
    ASSERT_FALSE(drawn.isNull());
    // The key tells whether the image was written to again, which equal pixels would not show.
    const qint64 drawnKey = drawn.cacheKey();
    network->grab(QRect(10, 10, 50, 50));
    network->grab();
    EXPECT_EQ(network->drawnFrame().cacheKey(), drawnKey) << "painted again without a movement, the frame was drawn anew";

    network->frame(2s);
    network->grab();
    EXPECT_NE(network->drawnFrame().cacheKey(), drawnKey);
    // The key also changes when the same picture is drawn anew, so the pixels are compared too.
    EXPECT_NE(network->drawnFrame(), drawn) << "the dots moved, the frame must show it";

    network->resize(200, 100);
    network->grab();
    // A new size calls for a new frame even without a movement, and the frame is measured in
    // device pixels.
    EXPECT_EQ(network->drawnFrame().size(), QSize(200, 100) * network->devicePixelRatioF());
}

TEST(FlyingNetworkTest, FramesComeOnlyWhileItAndItsWindowAreShownAndTheAppUnlocked) {
    QWidget window;
    auto *network = new FlyingNetwork(NetworkTheme::basic, 10, &window);
    EXPECT_FALSE(network->isRunning());
    window.show();
    EXPECT_TRUE(network->isRunning());
    network->setSuspended(true);
    EXPECT_FALSE(network->isRunning());
    network->setSuspended(false);
    EXPECT_TRUE(network->isRunning());
    window.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(network->isRunning());
    window.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(network->isRunning());
    network->hide();
    EXPECT_FALSE(network->isRunning());
    // The network is shown again first, so that hiding the window is the only reason left for it
    // to stop.
    network->show();
    window.hide();
    EXPECT_FALSE(network->isRunning());
}

} // namespace
} // namespace velorin
