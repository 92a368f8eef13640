#include "ui/main/chat_list/contact_list_diff.h"

#include <QHash>
#include <QSet>

namespace velorin {

QList<ListChange> diffChatIds(const QStringList &shown, const QStringList &wanted) {
    QList<ListChange> changes;
    changes.reserve(qMax(shown.size(), wanted.size()));
    // The rows at the top that keep their places need no look-up: a list
    // given again unchanged, or changed below its top, is mostly them.
    int same = 0;
    while (same < shown.size() && same < wanted.size() && shown.at(same) == wanted.at(same)) ++same;
    // The ids on both lists below those. Found by a table of the shown ones
    // when they are fewer: clearing a search over thousands of chats brings
    // a few shown rows back to thousands, and typing it keeps a few.
    QSet<QString> onBoth;
    if (shown.size() < wanted.size()) {
        const QSet<QString> shownIds(shown.cbegin() + same, shown.cend());
        onBoth.reserve(shownIds.size());
        for (auto id = wanted.cbegin() + same; id != wanted.cend(); ++id)
            if (shownIds.contains(*id)) onBoth.insert(*id);
    } else {
        onBoth = QSet<QString>(wanted.cbegin() + same, wanted.cend());
    }

    // The rows below those that stay, in their order, and each one's place among them.
    QStringList kept;
    kept.reserve(onBoth.size());
    QHash<QString, int> keptIndex;
    keptIndex.reserve(onBoth.size());
    QList<int> leaving;
    for (int index = same; index < int(shown.size()); ++index) {
        if (!onBoth.contains(shown.at(index))) {
            leaving.append(index);
            continue;
        }
        keptIndex.insert(shown.at(index), int(kept.size()));
        kept.append(shown.at(index));
    }
    // From the bottom up, none moves the rows above it: each stands where it stood.
    for (auto index = leaving.crbegin(); index != leaving.crend(); ++index)
        changes.append({ListChange::Kind::remove, *index, *index});

    // While the new list is filled from the top, the list as it stands is
    // the places filled so far followed by the kept rows not placed yet, in
    // their order; `next` is the first of those.
    for (int index = 0; index < same; ++index) changes.append({ListChange::Kind::update, index, index});
    QList<bool> placed(kept.size(), false);
    int next = 0;
    for (int index = same; index < int(wanted.size()); ++index) {
        while (next < kept.size() && placed.at(next)) ++next;
        const auto found = keptIndex.constFind(wanted.at(index));
        if (found == keptIndex.constEnd()) {
            changes.append({ListChange::Kind::insert, index, index});
            continue;
        }
        const int keptAt = *found;
        placed[keptAt] = true;
        if (keptAt == next) {
            changes.append({ListChange::Kind::update, index, index});
            continue;
        }
        int from = index;
        for (int before = next; before < keptAt; ++before)
            if (!placed.at(before)) ++from;
        changes.append({ListChange::Kind::move, from, index});
    }
    return changes;
}

} // namespace velorin
