/*
 * Converts polls and their options to and from JSON, checks their size and toggles votes.
 * `PollData` handles the list of options and hands each one to `PollOption`. Reading tolerates odd
 * kinds for most fields but checks no lengths; `checkBounds` is a separate step for the caller.
 * Votes are voter ids stored inside each option, and toggling returns a new poll and leaves the
 * old one as it was.
 */
#include "models/poll_data.h"

#include "models/format_exception.h"
#include "models/json_reader.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

QStringList withoutFirst(QStringList votes, const QString &voterId) {
    votes.removeOne(voterId);
    return votes;
}

// The longest sealed form of a text of `plain` UTF-16 units: the base64 of
// a 12-byte nonce, at most three UTF-8 bytes per unit and a 16-byte tag.
constexpr qsizetype sealedLengthOf(qsizetype plain) {
    // Base64 writes four characters for every three bytes begun, and the added 2 rounds the
    // division up. For 100 units: 12 + 300 + 16 = 328 bytes, (328 + 2) / 3 = 110 groups, 440
    // characters.
    return (12 + 3 * plain + 16 + 2) / 3 * 4;
}

// Lengths are in UTF-16 units, so a character outside the basic plane, such as most emoji, counts
// as two.
void checkLength(const QString &what, const QString &text, qsizetype bound) {
    if (text.size() > bound)
        throw FormatException(QStringLiteral("%1 is %2 characters long, more than %3.").arg(what).arg(text.size()).arg(bound));
}

// True for true, the text "true" and the number 1; anything else is false.
bool readFlag(const JsonReader &reader, const char *key) {
    const auto *value = reader.present(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_string()) return value->get_ref<const std::string &>() == "true";
    if (value->is_number()) return value->get<double>() == 1.0;
    return false;
}

} // namespace

nlohmann::ordered_json PollOption::toJson() const {
    // Starts as an explicit array so that an option without votes is written as [] and not as
    // null.
    auto votesJson = nlohmann::ordered_json::array();
    for (const auto &vote : votes) votesJson.push_back(vote.toStdString());
    return nlohmann::ordered_json{{"id", id.toStdString()}, {"text", text.toStdString()}, {"votes", votesJson}};
}

PollOption PollOption::fromJson(const nlohmann::ordered_json &json) {
    const JsonReader reader(json, "A poll option");
    PollOption option;
    option.text = reader.textForm("text").value_or(QString());
    // The text must be read first, because it stands in for a missing id. Options with neither an
    // id nor different texts then share one id, and a vote for it reaches both.
    option.id = reader.textForm("id").value_or(option.text);
    if (const auto *votes = reader.present("votes")) {
        if (!votes->is_array()) throw FormatException(QStringLiteral("The votes of a poll option must be an array"));
        // Voter ids of any kind become texts, so the number 491 and the text "491" name the same
        // voter.
        for (const auto &vote : *votes) option.votes.append(jsonText(vote));
    }
    return option;
}

PollOption PollOption::copyWith(const Changes &changes) const {
    return PollOption{id, changes.text.value_or(text), changes.votes.value_or(votes)};
}

PollOption PollOption::toggleVote(const QString &voterId) const {
    QStringList newVotes = votes;
    // `removeOne` reports whether it found the voter, so one call both tests for the vote and
    // withdraws it; only a voter not found is added.
    if (!newVotes.removeOne(voterId)) newVotes.append(voterId);
    return PollOption{id, text, newVotes};
}

size_t qHash(const PollOption &option, size_t seed) {
    return qHashMulti(seed, option.id, option.text, option.votes);
}

nlohmann::ordered_json PollData::toJson() const {
    auto optionsJson = nlohmann::ordered_json::array();
    for (const auto &option : options) optionsJson.push_back(option.toJson());
    nlohmann::ordered_json json{
        {"question", question.toStdString()}, {"options", optionsJson}, {"allowsMultiple", allowsMultiple}};
    // Written only when set; `readFlag` takes a missing key as false, so the value survives a
    // round trip.
    if (isEncrypted) json["enc"] = true;
    return json;
}

PollData PollData::fromJson(const nlohmann::ordered_json &json) {
    const JsonReader reader(json, "A poll");
    PollData poll;
    if (const auto *options = reader.present("options")) {
        if (!options->is_array()) throw FormatException(QStringLiteral("The options of a poll must be an array"));
        for (const auto &item : *options) {
            // An item may be a full option or a bare text, which serves as both id and text and
            // starts without votes. Items of other kinds are skipped.
            if (item.is_object()) {
                poll.options.append(PollOption::fromJson(item));
            } else if (item.is_string()) {
                const QString text = jsonText(item);
                poll.options.append(PollOption{text, text, {}});
            }
        }
    }
    poll.question = reader.textForm("question").value_or(QString());
    poll.allowsMultiple = readFlag(reader, "allowsMultiple");
    poll.isEncrypted = readFlag(reader, "enc");
    return poll;
}

void PollData::checkBounds() const {
    if (options.size() > kMaxOptions)
        throw FormatException(QStringLiteral("A poll holds %1 options, more than %2.").arg(options.size()).arg(kMaxOptions));
    // In an encrypted poll the question and option texts are measured in sealed form, so their
    // bounds grow to the longest sealed length. Voter ids keep the plain bound either way.
    const auto textBound = [this](qsizetype plain) { return isEncrypted ? sealedLengthOf(plain) : plain; };
    checkLength(QStringLiteral("A poll question"), question, textBound(kMaxQuestionLength));
    for (const auto &option : options) {
        checkLength(QStringLiteral("A poll option"), option.text, textBound(kMaxOptionTextLength));
        if (option.votes.size() > kMaxVotesPerOption)
            throw FormatException(QStringLiteral("A poll option holds %1 votes, more than %2.")
                                      .arg(option.votes.size())
                                      .arg(kMaxVotesPerOption));
        for (const auto &voter : option.votes) checkLength(QStringLiteral("A poll voter"), voter, kMaxVoterLength);
    }
}

PollData PollData::copyWith(QList<PollOption> newOptions, const Changes &changes) const {
    return PollData{changes.question.value_or(question), std::move(newOptions), allowsMultiple,
                    changes.isEncrypted.value_or(isEncrypted)};
}

// Where one choice is allowed, the voter is also taken off the other options. With A holding the
// voter and B empty, toggling B leaves A empty and B with the vote; toggling B again leaves both
// empty. Where several are allowed, the other options are copied unchanged.
PollData PollData::toggleVote(const QString &voterId, const QString &optionId) const {
    QList<PollOption> newOptions;
    newOptions.reserve(options.size());
    for (const auto &option : options) {
        if (option.id == optionId) {
            newOptions.append(option.toggleVote(voterId));
        } else if (!allowsMultiple) {
            newOptions.append(option.copyWith({.votes = withoutFirst(option.votes, voterId)}));
        } else {
            newOptions.append(option);
        }
    }
    return copyWith(std::move(newOptions));
}

size_t qHash(const PollData &poll, size_t seed) {
    return qHashMulti(seed, poll.question, poll.allowsMultiple, poll.isEncrypted, qHashRange(poll.options.begin(), poll.options.end()));
}

} // namespace velorin
