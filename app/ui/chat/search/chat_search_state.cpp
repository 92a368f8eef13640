#include "ui/chat/search/chat_search_state.h"

#include <algorithm>

namespace velorin {

std::optional<quint64> ChatSearchState::begin(const QString &query) {
    if (query.trimmed().isEmpty()) {
        clear();
        return std::nullopt;
    }
    return ++m_issued;
}

bool ChatSearchState::accept(quint64 number, QList<Message> matches) {
    if (number <= m_shown) return false;
    m_shown = number;
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Message &a, const Message &b) { return a.timestamp > b.timestamp; });
    m_results = std::move(matches);
    m_index = 0;
    return true;
}

void ChatSearchState::clear() {
    m_results.clear();
    m_index = 0;
    m_shown = m_issued;
}

std::optional<QString> ChatSearchState::next() {
    if (m_results.isEmpty()) return std::nullopt;
    m_index = (m_index + 1) % int(m_results.size());
    return currentId();
}

std::optional<QString> ChatSearchState::previous() {
    if (m_results.isEmpty()) return std::nullopt;
    const int count = int(m_results.size());
    m_index = (m_index + count - 1) % count;
    return currentId();
}

std::optional<QString> ChatSearchState::currentId() const {
    if (m_results.isEmpty()) return std::nullopt;
    return m_results.at(m_index).id;
}

} // namespace velorin
