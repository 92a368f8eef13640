/*
 * Simulates the drifting, pulsing dots and finds the pairs close enough to be joined. Dots live in
 * unit coordinates, so a resized area keeps their layout, while distances are measured after
 * positionOf() has scaled them to the area. tick() expects the total running time and works out
 * the step from the previous call.
 */
#include "ui/components/flying_network_model.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {
constexpr double kMaxSpeedSpan = 0.06;
constexpr int kMinPeriodMs = 5000;
constexpr int kPeriodSpreadMs = 1500;
constexpr int kPhaseSpreadMs = 6500;
constexpr double kMinDotOpacity = 0.3;
constexpr double kLineOpacity = 0.8;
} // namespace

FlyingNode FlyingNode::random(QRandomGenerator &generator) {
    FlyingNode node;
    node.x = generator.generateDouble();
    node.y = generator.generateDouble();
    // A draw of 0.75 gives 0.25 * 0.06 = 0.015 units a second; draws below 0.5 go left or up.
    node.vx = (generator.generateDouble() - 0.5) * kMaxSpeedSpan;
    node.vy = (generator.generateDouble() - 0.5) * kMaxSpeedSpan;
    node.periodMs = kMinPeriodMs + int(generator.bounded(kPeriodSpreadMs));
    node.phaseMs = int(generator.bounded(kPhaseSpreadMs));
    return node;
}

void FlyingNode::step(double deltaMs) {
    x += vx * deltaMs / 1000;
    y += vy * deltaMs / 1000;
    // The turn is decided before the clamp, which would hide the crossing: x 0.99 at 0.03 a second
    // reaches 1.005 after 500 ms, so it turns to -0.03 and lands on 1.
    if (x < 0 || x > 1) vx = -vx;
    if (y < 0 || y > 1) vy = -vy;
    x = std::clamp(x, 0.0, 1.0);
    y = std::clamp(y, 0.0, 1.0);
}

double FlyingNode::opacityAt(qint64 elapsedMs) const {
    // Without a positive period the dot does not pulse, and the remainder below never divides by
    // zero.
    if (periodMs <= 0) return kMinDotOpacity;
    qint64 t = (elapsedMs + phaseMs) % periodMs;
    // The remainder of a negative time is negative in C++, so it is moved up into the period.
    if (t < 0) t += periodMs;
    const double half = periodMs / 2.0;
    // A triangle wave: with a period of 5000, both 1250 and 3750 give 0.5 and so an opacity of
    // 0.65.
    const double f = t < half ? t / half : (periodMs - t) / half;
    return kMinDotOpacity + (1 - kMinDotOpacity) * f;
}

FlyingNetworkModel::FlyingNetworkModel(int nodeCount) {
    QRandomGenerator generator(QRandomGenerator::global()->generate());
    m_nodes = build(nodeCount, generator);
}

FlyingNetworkModel::FlyingNetworkModel(int nodeCount, QRandomGenerator &generator)
    : m_nodes(build(nodeCount, generator)) {}

QList<FlyingNode> FlyingNetworkModel::build(int nodeCount, QRandomGenerator &generator) {
    QList<FlyingNode> nodes;
    nodes.reserve(std::max(0, nodeCount));
    for (int i = 0; i < nodeCount; ++i) nodes.append(FlyingNode::random(generator));
    return nodes;
}

void FlyingNetworkModel::setNodeCount(int nodeCount) {
    if (nodeCount == this->nodeCount()) return;
    QRandomGenerator generator(QRandomGenerator::global()->generate());
    m_nodes = build(nodeCount, generator);
}

void FlyingNetworkModel::tick(std::chrono::microseconds elapsed) {
    const double deltaMs = double((elapsed - m_previous).count()) / 1000;
    m_previous = elapsed;
    m_elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    for (FlyingNode &node : m_nodes) node.step(deltaMs);
}

double FlyingNetworkModel::lineOpacity(double distance) {
    // Written as a negation so that a NaN distance gives 0 too.
    if (!(distance < kLineDistance)) return 0;
    // Fades linearly: 0.8 for dots on the same spot, 0.4 at 90 px.
    return std::clamp((kLineDistance - distance) / kLineDistance * kLineOpacity, 0.0, 1.0);
}

QPointF FlyingNetworkModel::positionOf(int node, QSizeF size) const {
    return {m_nodes[node].x * size.width(), m_nodes[node].y * size.height()};
}

QList<NetworkLine> FlyingNetworkModel::lines(QSizeF size) const {
    QList<NetworkLine> lines;
    const int count = nodeCount();
    for (int i = 0; i < count; ++i) {
        const QPointF a = positionOf(i, size);
        // Starting after i takes each pair once; the work grows with the square of the count, 1225
        // pairs for 50 dots.
        for (int j = i + 1; j < count; ++j) {
            const QPointF b = positionOf(j, size);
            const double distance = std::hypot(a.x() - b.x(), a.y() - b.y());
            if (distance < kLineDistance) lines.append({i, j, lineOpacity(distance)});
        }
    }
    return lines;
}

} // namespace velorin
