#pragma once

#include "models/contact.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace velorin {

// The choices of the share header: which chats a share can go to, whether
// all of them are chosen, and what its select-all button changes. The
// candidates are the whole chat list without the own number, whatever the
// search hides.
class ShareSelection {
public:
    static constexpr qsizetype kMaxShownText = 50;

    static QList<SharedContact> candidates(const QList<SharedContact> &chats, const QString &ownPhone);
    // Every candidate is among the chosen ids (the members count, not the
    // number of ids: a chosen chat that is no candidate stands in for none).
    static bool allSelected(const QList<SharedContact> &candidates, const QSet<QString> &selectedIds);
    // The ids the button toggles, in list order: every candidate when all are
    // chosen, so none is left; otherwise the ones not yet chosen, so all are.
    static QStringList idsToToggle(const QList<SharedContact> &candidates, const QSet<QString> &selectedIds);
    // The chosen chats in list order, then chosen ids the list no longer
    // holds, in text order.
    static QStringList sendOrder(const QList<SharedContact> &chats, const QSet<QString> &selectedIds);
    // At most 50 characters: a longer text is cut to 47 and "...".
    static QString shortened(const QString &text);
};

} // namespace velorin
