#include "ui/main/chat_list/contact_list_diff.h"

#include <QHash>
#include <QSet>

namespace velorin {

QList<ListChange> diffChatIds(const QStringList &shown, const QStringList &wanted) {
    QList<ListChange> changes;
    changes.reserve(qMax(shown.size(), wanted.size()));
    // The ids on both lists, found by a table of the shorter one: a search
    // typed over thousands of chats keeps a few, and clearing it brings a
    // few back to thousands.
    const bool fewerShown = shown.size() < wanted.size();
    const QStringList &shorter = fewerShown ? shown : wanted;
    const QStringList &longer = fewerShown ? wanted : shown;
    const QSet<QString> shorterIds(shorter.cbegin(), shorter.cend());
    QSet<QString> onBoth;
    onBoth.reserve(shorter.size());
    for (const QString &id : longer)
        if (shorterIds.contains(id)) onBoth.insert(id);

    // The rows that stay, in their order, and each one's place among them.
    QStringList kept;
    kept.reserve(onBoth.size());
    QHash<QString, int> keptIndex;
    keptIndex.reserve(onBoth.size());
    QList<int> leaving;
    for (int index = 0; index < int(shown.size()); ++index) {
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
    QList<bool> placed(kept.size(), false);
    int next = 0;
    for (int index = 0; index < int(wanted.size()); ++index) {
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
