/*
 * Works out the share's chat choices from the lists and ids passed in, keeping no state of its
 * own; `idsToToggle` builds on `allSelected`.
 */
#include "ui/main/share/share_selection.h"

#include "ui/main/chat_list/chat_list_filter.h"

#include <algorithm>

namespace velorin {

QList<SharedContact> ShareSelection::candidates(const QList<SharedContact> &chats, const QString &ownPhone) {
    return ChatListFilter::withoutOwnNumber(chats, ownPhone);
}

bool ShareSelection::allSelected(const QList<SharedContact> &candidates, const QSet<QString> &selectedIds) {
    // True for an empty list, where `idsToToggle` then has nothing to return.
    return std::all_of(candidates.cbegin(), candidates.cend(),
                       [&](const SharedContact &chat) { return selectedIds.contains(chat->phone); });
}

QStringList ShareSelection::idsToToggle(const QList<SharedContact> &candidates, const QSet<QString> &selectedIds) {
    const bool all = allSelected(candidates, selectedIds);
    QStringList ids;
    // With A and B listed and both chosen, both are returned; with only A chosen, just B.
    for (const SharedContact &chat : candidates)
        if (all || !selectedIds.contains(chat->phone)) ids.append(chat->phone);
    return ids;
}

QStringList ShareSelection::sendOrder(const QList<SharedContact> &chats, const QSet<QString> &selectedIds) {
    QStringList ordered;
    // A phone listed twice is taken once, so a chat is not served twice.
    for (const SharedContact &chat : chats)
        if (selectedIds.contains(chat->phone) && !ordered.contains(chat->phone)) ordered.append(chat->phone);
    QStringList rest;
    for (const QString &id : selectedIds)
        if (!ordered.contains(id)) rest.append(id);
    // A QSet has no fixed order; sorting makes the result repeatable.
    rest.sort();
    return ordered + rest;
}

QString ShareSelection::shortened(const QString &text) {
    if (text.size() <= kMaxShownText) return text;
    return text.left(kMaxShownText - 3) + QStringLiteral("...");
}

} // namespace velorin
