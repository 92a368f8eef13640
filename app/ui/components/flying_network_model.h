#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>

#include <chrono>

class QRandomGenerator;

namespace velorin {

// One dot of the moving network, in unit coordinates (0,0 top-left, 1,1
// bottom-right of the area), moving in units per second and pulsing with a
// period of its own.
struct FlyingNode {
    double x = 0;
    double y = 0;
    double vx = 0;
    double vy = 0;
    int periodMs = 5000;
    int phaseMs = 0;

    // Draws, in this order: x, y, the two velocities (at most 0.03 a second
    // each way), the period (5000 to 6499 ms) and the phase (0 to 6499 ms).
    static FlyingNode random(QRandomGenerator &generator);

    // Moves for `deltaMs`; one that crossed an edge turns back and is put on it.
    // One exactly on an edge keeps going the way it went.
    void step(double deltaMs);
    // From 0.3 up to 1.0 at half the period and back.
    double opacityAt(qint64 elapsedMs) const;
};

// A line between two dots closer than 180 px, fainter the farther apart.
struct NetworkLine {
    int from;
    int to;
    double opacity;
};

// The dots of one moving network and the time they have run.
class FlyingNetworkModel {
public:
    static constexpr double kLineDistance = 180;
    static constexpr double kDotRadius = 2;

    // A fresh random generator makes the dots.
    explicit FlyingNetworkModel(int nodeCount);
    FlyingNetworkModel(int nodeCount, QRandomGenerator &generator);

    // Another count makes every dot anew; the same count keeps them.
    void setNodeCount(int nodeCount);
    int nodeCount() const { return int(m_nodes.size()); }

    // Every dot takes a step for the time since the previous frame.
    void tick(std::chrono::microseconds elapsed);
    qint64 elapsedMs() const { return m_elapsedMs; }

    const QList<FlyingNode> &nodes() const { return m_nodes; }
    QList<FlyingNode> &nodes() { return m_nodes; }

    static double lineOpacity(double distance);
    // Every pair of dots that gets a line on an area of `size` logical px.
    QList<NetworkLine> lines(QSizeF size) const;
    QPointF positionOf(int node, QSizeF size) const;

private:
    static QList<FlyingNode> build(int nodeCount, QRandomGenerator &generator);

    QList<FlyingNode> m_nodes;
    std::chrono::microseconds m_previous{0};
    qint64 m_elapsedMs = 0;
};

} // namespace velorin
