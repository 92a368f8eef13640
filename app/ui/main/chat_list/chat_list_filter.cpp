#include "ui/main/chat_list/chat_list_filter.h"

#include "core/phone_utils.h"
#include "l10n/main_screen_texts.h"

namespace velorin {

QList<SharedContact> ChatListFilter::withoutOwnNumber(const QList<SharedContact> &chats, const QString &ownPhone) {
    const QString own = digitsOnly(ownPhone);
    if (own.isEmpty()) return chats;
    QList<SharedContact> kept;
    kept.reserve(chats.size());
    for (const SharedContact &chat : chats)
        if (digitsOnly(chat->phone) != own) kept.append(chat);
    return kept;
}

QList<SharedContact> ChatListFilter::matchingName(const QList<SharedContact> &chats, const QString &query) {
    const QString needle = query.toLower();
    QList<SharedContact> kept;
    for (const SharedContact &chat : chats)
        if (chat->name.toLower().contains(needle)) kept.append(chat);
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
