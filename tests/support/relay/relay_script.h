#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

class QObject;

namespace velorin::test {

enum class RelayDirection { ToRelay, FromRelay };

// The test's script for frames in either direction: drop, duplicate or delay
// frames of a type. An empty type matches every frame; a negative count never
// runs out. The first matching rule decides.
class RelayScript {
public:
    void drop(const QString &type, RelayDirection direction, int count);
    void duplicate(const QString &type, RelayDirection direction, int count);
    void delay(const QString &type, RelayDirection direction, std::chrono::milliseconds delay, int count);
    void clear();

    // Runs `step` for a frame of `type` as the first matching rule says: not
    // at all, twice, or later (while `context` lives); once when no rule
    // matches.
    void run(const QString &type, RelayDirection direction, QObject *context, const std::function<void()> &step);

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

    std::vector<Rule> m_rules;
};

} // namespace velorin::test
