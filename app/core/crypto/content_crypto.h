#pragma once

#include "models/poll_data.h"
#include "models/reactions_map.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velorin {

// Seals and opens the texts of a poll and the reaction emoji with the
// message's content key; ids, voters and who reacted stay clear. Opening
// never fails: what does not open stays as it arrived.
class ContentCrypto {
public:
    ContentCrypto() = delete;

    // A poll already sealed comes back unchanged; a failure of the cipher
    // reaches the caller.
    static PollData sealPoll(const PollData &poll, const QByteArray &contentKey);
    // All or nothing: when any text does not open, the poll comes back
    // sealed and one line is logged.
    static PollData openPoll(const PollData &poll, const std::optional<QByteArray> &contentKey);
    // The first poll's options, texts and flags with the voters of the second,
    // matched by option id.
    static PollData applyVotes(const PollData &poll, const PollData &withVotes);
    static QString openReaction(const QString &value, const std::optional<QByteArray> &contentKey);
    static ReactionsMap openReactions(const ReactionsMap &reactions, const std::optional<QByteArray> &contentKey);
};

} // namespace velorin
