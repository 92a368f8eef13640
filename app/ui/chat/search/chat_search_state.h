#pragma once

#include "models/message.h"

#include <QList>
#include <QString>

#include <optional>

namespace velorin {

// The matches of the in-chat search and the current one. Every change of
// the query starts a search of its own with a rising number; an answer is
// taken only when it is newer than the one shown (and than the last
// clearing), so a slow answer to an older query never replaces a newer one.
class ChatSearchState {
public:
    // A trimmed, non-empty query gets the number its answer must bring back;
    // an empty one clears the matches and gets none.
    std::optional<quint64> begin(const QString &query);
    // Takes the answer of search `number`, newest first; false when it came too late.
    bool accept(quint64 number, QList<Message> matches);
    // Forgets the matches and the position; answers still on their way are dropped.
    void clear();

    // Steps cyclically (next goes to the next older match) and answers the
    // id of the new current match; none without matches.
    std::optional<QString> next();
    std::optional<QString> previous();

    const QList<Message> &results() const { return m_results; }
    int index() const { return m_index; }
    std::optional<QString> currentId() const;

private:
    QList<Message> m_results;
    int m_index = 0;
    quint64 m_issued = 0;
    quint64 m_shown = 0;
};

} // namespace velorin
