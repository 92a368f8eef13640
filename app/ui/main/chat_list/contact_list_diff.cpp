#include "ui/main/chat_list/contact_list_diff.h"

#include <QSet>

namespace velorin {

QList<ListChange> diffChatIds(const QStringList &shown, const QStringList &wanted) {
    QList<ListChange> changes;
    const QSet<QString> wantedIds(wanted.cbegin(), wanted.cend());
    QStringList items = shown;
    for (int index = int(items.size()) - 1; index >= 0; --index) {
        if (wantedIds.contains(items.at(index))) continue;
        items.removeAt(index);
        changes.append({ListChange::Kind::remove, index, index});
    }
    // Ids still waiting below the place being filled: a miss needs no search.
    QSet<QString> waiting(items.cbegin(), items.cend());
    for (int index = 0; index < int(wanted.size()); ++index) {
        const QString &id = wanted.at(index);
        if (index < items.size() && items.at(index) == id) {
            changes.append({ListChange::Kind::update, index, index});
        } else if (!waiting.contains(id)) {
            items.insert(index, id);
            changes.append({ListChange::Kind::insert, index, index});
        } else {
            const int from = int(items.indexOf(id, index + 1));
            items.move(from, index);
            changes.append({ListChange::Kind::move, from, index});
        }
        waiting.remove(id);
    }
    return changes;
}

} // namespace velorin
