#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// One answer of a poll with the phone digits of its voters, in voting order.
struct PollOption {
    QString id;
    QString text;
    QStringList votes;

    struct Changes {
        std::optional<QString> text;
        std::optional<QStringList> votes;
    };

    // {"id", "text", "votes"} in this order.
    nlohmann::ordered_json toJson() const;
    // Tolerant of missing keys (the id falls back to the text); a "votes"
    // value that is not an array raises `FormatException`.
    static PollOption fromJson(const nlohmann::ordered_json &json);

    // The id is always kept.
    PollOption copyWith(const Changes &changes) const;
    // Removes the voter's first vote, or appends one when there is none.
    PollOption toggleVote(const QString &voterId) const;

    friend bool operator==(const PollOption &, const PollOption &) = default;
};

size_t qHash(const PollOption &option, size_t seed = 0);

// A poll a message carries. While `isEncrypted` holds, the question and the
// option texts are sealed with the message's content key.
struct PollData {
    // The most a poll from outside may hold; past them it is malformed.
    static constexpr qsizetype kMaxOptions = 100;
    static constexpr qsizetype kMaxOptionTextLength = 1000;
    static constexpr qsizetype kMaxQuestionLength = 1000;
    // Voters on one option: more than a group has members.
    static constexpr qsizetype kMaxVotesPerOption = 1000;
    // A voter is named by phone digits.
    static constexpr qsizetype kMaxVoterLength = 64;

    QString question;
    QList<PollOption> options;
    bool allowsMultiple = false;
    bool isEncrypted = false;

    struct Changes {
        std::optional<bool> isEncrypted;
        std::optional<QString> question;
    };

    // {"question", "options", "allowsMultiple"} and "enc": true only when
    // sealed.
    nlohmann::ordered_json toJson() const;
    // Tolerant of missing keys and of options written as bare texts; an
    // "options" value that is not an array raises `FormatException`.
    static PollData fromJson(const nlohmann::ordered_json &json);

    // Raises `FormatException` for more than `kMaxOptions` options, a
    // question or option text longer than its bound (UTF-16 units), more than
    // `kMaxVotesPerOption` votes on an option or a voter longer than
    // `kMaxVoterLength`. The texts of a sealed poll are held to the longest
    // sealed form of a text within the bound, and to the bound itself once
    // it is opened.
    void checkBounds() const;

    // `allowsMultiple` is always kept.
    PollData copyWith(QList<PollOption> options, const Changes &changes = {}) const;
    // Toggles the voter on the named option; a single-answer poll also loses
    // the voter's first vote on every other option.
    PollData toggleVote(const QString &voterId, const QString &optionId) const;

    friend bool operator==(const PollData &, const PollData &) = default;
};

size_t qHash(const PollData &poll, size_t seed = 0);

} // namespace velorin
