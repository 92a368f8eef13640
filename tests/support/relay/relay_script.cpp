/*
 * Decides whether a relay step runs once, twice, later or not at all. The first rule that fits the
 * frame type and direction applies, so rules added earlier take precedence.
 */
#include "support/relay/relay_script.h"

#include "support/relay/relay_delays.h"

namespace velorin::test {

void RelayScript::drop(const QString &type, RelayDirection direction, int count) {
    m_rules.push_back({type, direction, Action::Drop, {}, count});
}

void RelayScript::duplicate(const QString &type, RelayDirection direction, int count) {
    m_rules.push_back({type, direction, Action::Duplicate, {}, count});
}

void RelayScript::delay(const QString &type, RelayDirection direction, std::chrono::milliseconds delay, int count) {
    m_rules.push_back({type, direction, Action::Delay, delay, count});
}

void RelayScript::clear() {
    m_rules.clear();
}

// An empty rule type fits every frame type. The returned pointer is valid only until m_rules
// changes.
RelayScript::Rule *RelayScript::match(const QString &type, RelayDirection direction) {
    for (auto &rule : m_rules)
        if (rule.direction == direction && (rule.type.isEmpty() || rule.type == type)) return &rule;
    return nullptr;
}

void RelayScript::run(const QString &type, RelayDirection direction, const std::function<void()> &step) {
    auto *found = match(type, direction);
    if (!found) return step();
    // Copied because the erase below invalidates the pointer.
    const Rule rule = *found;
    // A count of 2 drops to 1, then the second use removes the rule; zero or less stays until
    // clear.
    if (found->remaining > 0 && --found->remaining == 0)
        m_rules.erase(m_rules.begin() + (found - m_rules.data()));
    switch (rule.action) {
    case Action::Drop:
        return;
    case Action::Duplicate:
        step();
        return step();
    case Action::Delay:
        m_delays.after(rule.delay, step);
        return;
    }
}

} // namespace velorin::test
