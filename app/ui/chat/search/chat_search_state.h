#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

// The matches of the in-chat search and the current one. Every change of
// the query starts a search of its own with a rising number; only the
// answer to the latest one is taken, so a slow answer to a query typed over
// never shows, not even for a moment.
class ChatSearchState {
public:
    ChatSearchState();

    // A trimmed, non-empty query gets the number its answer must bring back;
    // an empty one clears the matches and gets none.
    std::optional<quint64> begin(const QString &query);
    // Whether search `number` is still the latest; safe to ask from any
    // thread, so queued work can skip a query typed over.
    std::function<bool()> wants(quint64 number) const;
    // Takes the ids matched by search `number`, newest first; false when a
    // later search was begun (or the matches cleared) since.
    bool accept(quint64 number, QStringList matchIds);
    // Adds matches of search `number` older than those taken, keeping the
    // current one; false as `accept`.
    bool acceptOlder(quint64 number, const QStringList &olderIds);
    // Forgets the matches and the position; answers still on their way are dropped.
    void clear();

    // Steps cyclically (next goes to the next older match) and answers the
    // id of the new current match; none without matches.
    std::optional<QString> next();
    std::optional<QString> previous();

    const QStringList &results() const { return m_results; }
    int index() const { return m_index; }
    std::optional<QString> currentId() const;

private:
    QStringList m_results;
    int m_index = 0;
    std::shared_ptr<std::atomic<quint64>> m_latest;
};

} // namespace velorin
