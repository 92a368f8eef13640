#pragma once

#include "models/contact.h"

#include <QList>
#include <QString>

namespace velorin {

class AppLocalizations;

// What the main screen's list area shows: the chats, or a text when none is left.
struct ChatListView {
    QList<SharedContact> contacts;
    // Set exactly when `contacts` is empty.
    QString emptyText;
};

// Decides which chats the main screen lists: never the signed-in user's own
// number, and while the search is open only the names that contain the
// query. Phone numbers are not searched.
class ChatListFilter {
public:
    struct Input {
        // As the chat list delivers them, in display order.
        QList<SharedContact> chats;
        // The signed-in phone; empty when nobody is signed in.
        QString ownPhone;
        bool searchOpen = false;
        // As typed, not trimmed.
        QString query;
        bool isSharing = false;
    };

    // Drops every chat whose id, reduced to its digits, is the own phone.
    static QList<SharedContact> withoutOwnNumber(const QList<SharedContact> &chats, const QString &ownPhone);
    // The chats whose name contains `query`, ignoring letter case.
    static QList<SharedContact> matchingName(const QList<SharedContact> &chats, const QString &query);
    static ChatListView apply(const Input &input, const AppLocalizations &strings);
};

} // namespace velorin
