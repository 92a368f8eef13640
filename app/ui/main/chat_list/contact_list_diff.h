#pragma once

#include <QList>
#include <QStringList>

namespace velorin {

// One step that brings a shown list of chat ids one nearer to a new one.
// Indices are those of the list as it stands when the step is applied, in
// the order the steps come.
struct ListChange {
    enum class Kind { remove, insert, move, update };

    Kind kind;
    // remove: the row leaving; move: where the row stood; insert, update: the row.
    int from = 0;
    // insert: where the new row goes (its index in the new list); move: where
    // the row lands (always above `from`); remove, update: as `from`.
    int to = 0;

    friend bool operator==(const ListChange &, const ListChange &) = default;
};

// The steps from `shown` to `wanted` (each id at most once in each): first
// the rows that leave, from the bottom up; then, for each place of the new
// list from the top, an update when the right row stands there already, a
// move when it stands further down, else an insert. A chat that moves to
// the top is one move and the rows between keep their updates.
QList<ListChange> diffChatIds(const QStringList &shown, const QStringList &wanted);

} // namespace velorin
