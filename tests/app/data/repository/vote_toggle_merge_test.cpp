/*
 * Checks mergeVoteToggle, which decides how a new vote toggle joins the toggles still waiting for
 * the same poll. A small in-memory list applies each returned change, first the removals and then
 * the insert. One test compares the remaining rows with a table of expected results. The other
 * runs every short sequence through the relay's vote counting, merged and unmerged, and requires
 * the same final votes.
 */
#include "data/repository/vote_toggle_merge.h"

#include "data/local/tables/pending_action_table.h"
#include "support/relay/relay_directory.h"

#include <gtest/gtest.h>

#include <functional>

namespace velorin {
namespace {

const QString kPoll = QStringLiteral("m1");
const QString kRoom = QStringLiteral("420111_420222");
const QString kVoter = QStringLiteral("420111");
const QStringList kOptions{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

// One option per character, so "AB" stands for a toggle of A followed by one of B, and an empty
// text for no toggles.
QStringList letters(const char *text) {
    QStringList out;
    for (const QChar letter : QString::fromLatin1(text)) out.append(QString(letter));
    return out;
}

// The toggles waiting for the poll, as the queue keeps them.
class WaitingToggles {
public:
    void toggle(const QString &optionId, PollVoting voting) {
        const auto change = mergeVoteToggle(m_rows, optionId, voting);
        // The merge names rows by id and leaves the list itself alone. Its removals go first, and
        // a toggle that cancels a waiting one has insert unset, so nothing is added.
        for (const qint64 id : change.removedIds)
            m_rows.removeIf([id](const PendingActionEntry &row) { return row.id == id; });
        // Ids only grow and are not reused, so a removal hits exactly one row. The time is 0
        // throughout; order here is the position in the list.
        if (change.insert) m_rows.append(PendingActionEntry{++m_lastId, kPoll, kRoom, QStringLiteral("vote"), optionId, 0});
    }
    QStringList options() const {
        QStringList out;
        for (const auto &row : m_rows) out.append(row.actionData.value_or(QString()));
        return out;
    }

private:
    QList<PendingActionEntry> m_rows;
    qint64 m_lastId = 0;
};

TEST(VoteToggleMergeTest, ATogglePairsWithTheWaitingOnesAsItsPollCountsVotes) {
    struct Case {
        PollVoting voting;
        const char *waiting;
        const char *toggle;
        const char *after;
    };
    // A single-choice poll needs the toggle before the last one. AB + C gives BC, not C: a voter
    // already on C would be turned off by C alone, while B first moves the vote away and C brings
    // it back. A pair like AA must stay too, because it clears a vote held on B. Three in a row
    // equal one, so BAA + A gives BA.
    const Case cases[] = {
        {PollVoting::multipleChoice, "", "A", "A"},
        {PollVoting::multipleChoice, "A", "A", ""},
        {PollVoting::multipleChoice, "A", "B", "AB"},
        {PollVoting::multipleChoice, "AB", "A", "B"},
        {PollVoting::singleChoice, "", "A", "A"},
        {PollVoting::singleChoice, "A", "A", "AA"},
        {PollVoting::singleChoice, "AA", "A", "A"},
        {PollVoting::singleChoice, "A", "B", "AB"},
        {PollVoting::singleChoice, "AA", "B", "AB"},
        {PollVoting::singleChoice, "AB", "C", "BC"},
        {PollVoting::singleChoice, "AB", "A", "BA"},
        {PollVoting::singleChoice, "AB", "B", "ABB"},
        {PollVoting::singleChoice, "ABB", "B", "AB"},
        {PollVoting::singleChoice, "ABB", "C", "BC"},
        {PollVoting::unknown, "A", "B", "AB"},
        {PollVoting::unknown, "AB", "A", "ABA"},
        {PollVoting::unknown, "A", "A", "AA"},
        {PollVoting::unknown, "BAA", "A", "BA"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testing::Message() << int(testCase.voting) << " " << testCase.waiting << " + " << testCase.toggle);
        WaitingToggles waiting;
        // Built without merging, so each case starts from exactly its rows.
        for (const auto &option : letters(testCase.waiting)) waiting.toggle(option, PollVoting::unknown);
        // Even the unknown kind folds three equal toggles in a row. This check stops a case whose
        // waiting text contains such a run and would not start from the rows it names.
        ASSERT_EQ(waiting.options(), letters(testCase.waiting));
        waiting.toggle(QString::fromLatin1(testCase.toggle), testCase.voting);
        EXPECT_EQ(waiting.options(), letters(testCase.after));
    }
}

// The relay's own counting: where the voter ends up after the toggles.
QStringList votesAtRelay(bool allowsMultiple, const QStringList &before, const QStringList &toggles) {
    test::RelayDirectory relay;
    auto options = test::RelayJson::array();
    for (const auto &id : kOptions) {
        auto votes = test::RelayJson::array();
        if (before.contains(id)) votes.push_back(kVoter.toStdString());
        options.push_back({{"id", id.toStdString()}, {"text", "t"}, {"votes", votes}});
    }
    relay.rememberPoll(kPoll, kRoom,
                       {{"question", "q"}, {"options", options}, {"allowsMultiple", allowsMultiple}});
    std::optional<test::RelayJson> poll;
    // Each vote returns the poll as it stands afterwards, so the last answer holds the final
    // votes.
    for (const auto &option : toggles) poll = relay.vote(kPoll, kVoter, option);
    // Without toggles nothing was sent and the starting votes are the result. This is the usual
    // path for a sequence that cancels out completely.
    if (!poll) return before;
    QStringList on;
    for (const auto &option : (*poll)["options"]) {
        for (const auto &voter : option["votes"])
            if (voter == kVoter.toStdString()) on.append(QString::fromStdString(option["id"].get<std::string>()));
    }
    return on;
}

void forEachSequence(int maxLength, const std::function<void(const QStringList &)> &visit) {
    // Calls itself through the captured reference and visits a sequence before its extensions.
    // With three options and a length of 5 that makes 3 + 9 + 27 + 81 + 243 = 363 sequences; the
    // empty one is skipped.
    std::function<void(QStringList)> grow = [&](QStringList sequence) {
        if (!sequence.isEmpty()) visit(sequence);
        if (sequence.size() == maxLength) return;
        for (const auto &option : kOptions) grow(sequence + QStringList{option});
    };
    grow({});
}

// Every sequence of up to five offline toggles over three options, from every
// place the voter may already hold at the relay: the merged toggles, sent in
// their order, leave the voter where sending each toggle at once would have.
TEST(VoteToggleMergeTest, SendingTheMergedTogglesEndsAtTheRelayWhereSendingEachWouldHave) {
    struct Kind {
        bool allowsMultiple;
        PollVoting voting;
        QList<QStringList> before;
        // The most rows that may remain after merging. With a known kind 3 are enough, as in ABB
        // or one toggle for each of three options. With an unknown kind a sequence of 5 may have
        // nothing to fold.
        qsizetype longest;
    };
    const QList<QStringList> singleStarts{{}, {QStringLiteral("A")}, {QStringLiteral("B")}};
    // Each start lists its options in the order of kOptions. An empty merge returns the start
    // unchanged, while the relay's answer comes in poll order, and the two lists are compared
    // element by element.
    const QList<QStringList> multipleStarts{
        {}, {QStringLiteral("A")}, {QStringLiteral("A"), QStringLiteral("B")}, kOptions};
    const Kind kinds[] = {
        {false, PollVoting::singleChoice, singleStarts, 3},
        {true, PollVoting::multipleChoice, multipleStarts, 3},
        {false, PollVoting::unknown, singleStarts, 5},
        {true, PollVoting::unknown, multipleStarts, 5},
    };
    for (const auto &kind : kinds) {
        forEachSequence(5, [&](const QStringList &toggles) {
            WaitingToggles waiting;
            for (const auto &option : toggles) waiting.toggle(option, kind.voting);
            const auto merged = waiting.options();
            // A fatal check inside this lambda leaves only the lambda, so the remaining sequences
            // are still tried.
            ASSERT_LE(merged.size(), kind.longest) << toggles.join(QString()).toStdString();
            for (const auto &before : kind.before) {
                ASSERT_EQ(votesAtRelay(kind.allowsMultiple, before, merged),
                          votesAtRelay(kind.allowsMultiple, before, toggles))
                    << "multiple " << kind.allowsMultiple << ", before " << before.join(QString()).toStdString()
                    << ", toggles " << toggles.join(QString()).toStdString() << ", sent "
                    << merged.join(QString()).toStdString();
            }
        });
    }
}

} // namespace
} // namespace velorin
