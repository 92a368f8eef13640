#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

namespace velorin::test {

class RelayDelays;

enum class RelayDirection { ToRelay, FromRelay };

// The test's script for frames in either direction: drop, duplicate or delay
// frames of a type. An empty type matches every frame; a negative count never
// runs out. The first matching rule decides.
class RelayScript {
public:
    explicit RelayScript(RelayDelays &delays) : m_delays(delays) {}

    void drop(const QString &type, RelayDirection direction, int count);
    void duplicate(const QString &type, RelayDirection direction, int count);
    void delay(const QString &type, RelayDirection direction, std::chrono::milliseconds delay, int count);
    void clear();

    // Runs `step` for a frame of `type` as the first matching rule says: not
    // at all, twice, or later; once when no rule matches.
    void run(const QString &type, RelayDirection direction, const std::function<void()> &step);

private:
    enum class Action { Drop, Duplicate, Delay };

    struct Rule {
        QString type;
        RelayDirection direction;
        Action action;
        std::chrono::milliseconds delay{0};
        int remaining = -1;
    };

    Rule *match(const QString &type, RelayDirection direction);

    RelayDelays &m_delays;
    std::vector<Rule> m_rules;
};

} // namespace velorin::test
