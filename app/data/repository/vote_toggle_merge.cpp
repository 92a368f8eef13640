/*
 * Works out which waiting toggles of a poll to delete and whether to add the new one, leaving the
 * writing to the caller.
 */
#include "data/repository/vote_toggle_merge.h"

#include "data/local/tables/pending_action_table.h"

namespace velorin {

namespace {

QString optionOf(const PendingActionEntry &row) { return row.actionData.value_or(QString()); }

PendingActionsChange cancelOrAdd(const QList<PendingActionEntry> &waiting, const QString &optionId) {
    for (auto row = waiting.crbegin(); row != waiting.crend(); ++row) {
        // Only the newest match goes, and the new toggle is not added, so the pair disappears
        // together.
        if (optionOf(*row) == optionId) return {{row->id}, false};
    }
    return {{}, true};
}

PendingActionsChange keepLastAndAdd(const QList<PendingActionEntry> &waiting) {
    PendingActionsChange change{{}, true};
    // With A, B waiting and C new, A is removed, leaving B, C.
    for (qsizetype i = 0; i + 1 < waiting.size(); ++i) change.removedIds.append(waiting[i].id);
    return change;
}

PendingActionsChange foldRun(const QList<PendingActionEntry> &waiting, const QString &optionId) {
    qsizetype run = 0;
    for (auto row = waiting.crbegin(); row != waiting.crend() && optionOf(*row) == optionId; ++row) ++run;
    // With A, A waiting and a third A, the last goes and none is added: one A stands for three.
    if (run >= 2) return {{waiting.last().id}, false};
    return {{}, true};
}

} // namespace

PendingActionsChange mergeVoteToggle(const QList<PendingActionEntry> &waiting, const QString &optionId,
                                     PollVoting voting) {
    if (voting == PollVoting::multipleChoice) return cancelOrAdd(waiting, optionId);
    if (voting == PollVoting::singleChoice && !waiting.isEmpty() && optionOf(waiting.last()) != optionId)
        return keepLastAndAdd(waiting);
    return foldRun(waiting, optionId);
}

} // namespace velorin
