#pragma once

#include "data/local/daos/pending_actions_dao.h"

#include <QList>
#include <QString>

namespace velorin {

struct PendingActionEntry;

// How the server counts the votes of a poll, as far as this device knows: it
// knows once it stores the poll.
enum class PollVoting { singleChoice, multipleChoice, unknown };

// A vote frame toggles the voter on one option at the server, which in a
// single-choice poll also takes the voter off every other option. One more
// toggle joins the toggles of its poll that wait to be sent (oldest first)
// so that sending them in order leaves the voter where sending every toggle
// would have, whatever the server held before:
// - multiple choice: toggles of different options don't touch each other,
//   and two of the same option cancel;
// - single choice: after toggles of two different options the voter is on
//   the second one whatever came before, so only the last two are kept;
// - either kind: three toggles of one option in a row act as one, which is
//   all that holds when the poll is unknown.
// A single-choice toggle of the same option twice is kept twice: unless the
// voter was on another option before, they cancel, and the server may know
// a vote this device does not.
PendingActionsChange mergeVoteToggle(const QList<PendingActionEntry> &waiting, const QString &optionId,
                                     PollVoting voting);

} // namespace velorin
