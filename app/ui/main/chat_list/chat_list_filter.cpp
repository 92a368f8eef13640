#include "ui/main/chat_list/chat_list_filter.h"

#include "core/phone_utils.h"
#include "l10n/main_screen_texts.h"

#include <QStringMatcher>

#include <algorithm>
#include <iterator>

namespace velorin {

QList<SharedContact> ChatListFilter::withoutOwnNumber(const QList<SharedContact> &chats, const QString &ownPhone) {
    const QString own = digitsOnly(ownPhone);
    if (own.isEmpty()) return chats;
    const auto isOwn = [&own](const SharedContact &chat) { return hasDigitsOf(chat->phone, own); };
    // Mostly no chat is the own number: the list is handed on as it is, sharing its storage.
    if (std::none_of(chats.cbegin(), chats.cend(), isOwn)) return chats;
    QList<SharedContact> kept;
    kept.reserve(chats.size());
    std::remove_copy_if(chats.cbegin(), chats.cend(), std::back_inserter(kept), isOwn);
    return kept;
}

QList<SharedContact> ChatListFilter::matchingName(const QList<SharedContact> &chats, const QString &query) {
    // Prepared once: its table lets the search skip through each of the
    // tens of thousands of names a keystroke looks at.
    const QStringMatcher matcher(query, Qt::CaseInsensitive);
    QList<SharedContact> kept;
    for (const SharedContact &chat : chats)
        if (matcher.indexIn(chat->name) >= 0) kept.append(chat);
    return kept;
}

ChatListView ChatListFilter::apply(const Input &input, const AppLocalizations &strings) {
    const QList<SharedContact> others = withoutOwnNumber(input.chats, input.ownPhone);
    ChatListView view;
    view.contacts = input.searchOpen && !input.query.isEmpty() ? matchingName(others, input.query) : others;
    if (!view.contacts.isEmpty()) return view;
    if (input.isSharing)
        view.emptyText = main_texts::kNoShareTargets.in(strings);
    else if (others.isEmpty())
        view.emptyText = main_texts::kNoConversations.in(strings);
    else
        view.emptyText = main_texts::kNoContactFound.in(strings);
    return view;
}

} // namespace velorin
