/*
 * Finds the first rule whose prefix fits the path and spends one of its uses.
 */
#include "support/relay/relay_rest_script.h"

namespace velorin::test {

std::optional<RelayRestScript::Rule> RelayRestScript::take(const QString &path) {
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!path.startsWith(it->pathPrefix)) continue;
        // Copied first, because erase destroys the rule it came from.
        const Rule rule = *it;
        if (it->remaining > 0 && --it->remaining == 0) m_rules.erase(it);
        return rule;
    }
    return std::nullopt;
}

} // namespace velorin::test
