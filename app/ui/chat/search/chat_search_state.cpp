/*
 * Numbers each search and keeps the matches of the latest one, with a position in them. begin
 * hands out a number, accept and acceptOlder take an answer only while that number still equals
 * the counter, and clear moves the counter on so that pending answers fail the test.
 */
#include "ui/chat/search/chat_search_state.h"

namespace velorin {

ChatSearchState::ChatSearchState() : m_latest(std::make_shared<std::atomic<quint64>>(0)) {}

std::optional<quint64> ChatSearchState::begin(const QString &query) {
    if (query.trimmed().isEmpty()) {
        clear();
        return std::nullopt;
    }
    return ++*m_latest;
}

std::function<bool()> ChatSearchState::wants(quint64 number) const {
    // The function shares ownership of the counter, so it can still be asked after this object is
    // gone.
    return [latest = m_latest, number] { return latest->load() == number; };
}

bool ChatSearchState::accept(quint64 number, QStringList matchIds) {
    if (number != m_latest->load()) return false;
    m_results = std::move(matchIds);
    m_index = 0;
    return true;
}

bool ChatSearchState::acceptOlder(quint64 number, const QStringList &olderIds) {
    if (number != m_latest->load()) return false;
    m_results += olderIds;
    return true;
}

void ChatSearchState::clear() {
    m_results.clear();
    m_index = 0;
    // No search begun so far is the latest any more.
    ++*m_latest;
}

std::optional<QString> ChatSearchState::next() {
    if (m_results.isEmpty()) return std::nullopt;
    m_index = (m_index + 1) % int(m_results.size());
    return currentId();
}

std::optional<QString> ChatSearchState::previous() {
    if (m_results.isEmpty()) return std::nullopt;
    const int count = int(m_results.size());
    // Adding count first keeps the operand of % from going negative: with 3 matches at index 0, (0
    // + 3 - 1) % 3 gives 2.
    m_index = (m_index + count - 1) % count;
    return currentId();
}

std::optional<QString> ChatSearchState::currentId() const {
    if (m_results.isEmpty()) return std::nullopt;
    return m_results.at(m_index);
}

} // namespace velorin
