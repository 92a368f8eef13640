/*
 * Checks polls from their JSON form through voting to the limits on their size. Reading tolerates
 * bare texts and numbers but raises a `FormatException` when a list is of the wrong kind.
 * `toggleVote` and `copyWith` return changed copies and leave the poll they are called on as it
 * was, so tests compare results with the source. The last test runs `checkBounds` on polls at and
 * just past the limits, then seals and opens the largest one with `ContentCrypto`.
 */
#include "core/crypto/content_crypto.h"
#include "core/crypto/crypto_utils.h"
#include "models/format_exception.h"
#include "models/poll_data.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

QString s(const char *text) {
    return QString::fromUtf8(text);
}

// Voter "420" stands in two options although only one answer is allowed, so the tests can show
// that a toggle clears every option and not just the first match.
PollData singleAnswerPoll() {
    return PollData{s("Kdy?"),
                    {PollOption{s("a"), s("Pátek"), {s("420"), s("111")}},
                     PollOption{s("b"), s("Sobota"), {s("420")}},
                     PollOption{s("c"), s("Neděle"), {}}},
                    false,
                    false};
}

TEST(PollData, WritesItsJsonByteForByte) {
    const PollData plain{s("Kdy?"), {PollOption{s("a"), s("Pá \"5\""), {s("420")}}}, true, false};
    EXPECT_EQ(plain.toJson().dump(),
              R"({"question":"Kdy?","options":[{"id":"a","text":"Pá \"5\"","votes":["420"]}],"allowsMultiple":true})");

    // The "enc" key is written only when it is true, unlike "allowsMultiple", which appears either
    // way.
    const PollData sealed{s("c2VhbGVk"), {}, false, true};
    EXPECT_EQ(sealed.toJson().dump(), R"({"question":"c2VhbGVk","options":[],"allowsMultiple":false,"enc":true})");
}

TEST(PollData, ReadsTolerantly) {
    // A bare text serves as both id and text of its option, and so does the text of an object
    // without an id. The 7 is neither and is skipped, which leaves two options out of three.
    const auto poll = PollData::fromJson(Json::parse(R"({"question":5,"options":["A",{"text":"B"},7]})"));
    EXPECT_EQ(poll.question, s("5"));
    ASSERT_EQ(poll.options.size(), 2);
    EXPECT_EQ(poll.options[0], (PollOption{s("A"), s("A"), {}}));
    EXPECT_EQ(poll.options[1], (PollOption{s("B"), s("B"), {}}));
    EXPECT_FALSE(poll.allowsMultiple);
    EXPECT_FALSE(poll.isEncrypted);

    const auto empty = PollData::fromJson(Json::object());
    EXPECT_EQ(empty, (PollData{}));

    // Voters are taken in their text form, so 777 becomes "777" and even null becomes the voter
    // "null". A null "text" gives an empty text instead.
    const auto option = PollOption::fromJson(Json::parse(R"({"id":3,"text":null,"votes":["420",777,null]})"));
    EXPECT_EQ(option, (PollOption{s("3"), QString(), {s("420"), s("777"), s("null")}}));
}

TEST(PollData, FlagsAreTrueOnlyForTrueTheTextTrueAndTheNumberOne) {
    // The number one counts in either spelling, 1 or 1.0, but the text "1" does not. Other kinds
    // and values read as false without an error.
    const struct {
        const char *value;
        bool expected;
    } cases[] = {
        {"true", true},   {R"("true")", true}, {"1", true},   {"1.0", true},   {R"("1")", false},
        {R"("yes")", false}, {"2", false},     {"false", false}, {"null", false}, {"0", false},
    };
    for (const auto &c : cases) {
        // The same value goes under both keys, so the two flags are held to one rule.
        const auto json = Json::parse(std::string(R"({"allowsMultiple":)") + c.value + R"(,"enc":)" + c.value + "}");
        const auto poll = PollData::fromJson(json);
        EXPECT_EQ(poll.allowsMultiple, c.expected) << c.value;
        EXPECT_EQ(poll.isEncrypted, c.expected) << c.value;
    }
}

TEST(PollData, WrongKindsOfListsAreErrors) {
    // A missing "options" gives an empty poll, but one of another kind is an error, and the same
    // holds for the "votes" of an option.
    EXPECT_THROW(PollData::fromJson(Json::parse(R"({"options":"A"})")), FormatException);
    EXPECT_THROW(PollData::fromJson(Json::parse(R"({"options":[{"votes":"420"}]})")), FormatException);
    EXPECT_THROW(PollData::fromJson(Json::array()), FormatException);
}

TEST(PollData, SurvivesItsJsonForm) {
    auto poll = singleAnswerPoll();
    // Set so that the "enc" key, which is left out when false, takes part in the round trip.
    poll.isEncrypted = true;
    EXPECT_EQ(PollData::fromJson(Json::parse(poll.toJson().dump())), poll);
}

TEST(PollData, ToggleVoteOnASingleAnswerPoll) {
    const auto poll = singleAnswerPoll();

    // The voter is in a and b: voting b removes them from both.
    const auto unvoted = poll.toggleVote(s("420"), s("b"));
    EXPECT_EQ(unvoted.options[0].votes, (QStringList{s("111")}));
    EXPECT_TRUE(unvoted.options[1].votes.isEmpty());
    EXPECT_TRUE(unvoted.options[2].votes.isEmpty());

    // Voting c leaves the voter only in c.
    const auto moved = poll.toggleVote(s("420"), s("c"));
    EXPECT_EQ(moved.options[0].votes, (QStringList{s("111")}));
    EXPECT_TRUE(moved.options[1].votes.isEmpty());
    EXPECT_EQ(moved.options[2].votes, (QStringList{s("420")}));

    // An unknown option only takes the voter out.
    const auto none = poll.toggleVote(s("420"), s("zzz"));
    EXPECT_EQ(none.options[0].votes, (QStringList{s("111")}));
    EXPECT_TRUE(none.options[1].votes.isEmpty());

    EXPECT_EQ(moved.question, poll.question);
    EXPECT_EQ(poll, singleAnswerPoll()) << "the original stays as it was";
}

TEST(PollData, ToggleVoteOnAMultipleAnswerPollTouchesOnlyTheNamedOption) {
    auto poll = singleAnswerPoll();
    poll.allowsMultiple = true;
    // With several answers allowed, "420" joins c and stays in a and b, where a single answer poll
    // would take the voter out of both.
    const auto toggled = poll.toggleVote(s("420"), s("c"));
    EXPECT_EQ(toggled.options[0].votes, poll.options[0].votes);
    EXPECT_EQ(toggled.options[1].votes, poll.options[1].votes);
    EXPECT_EQ(toggled.options[2].votes, (QStringList{s("420")}));
    EXPECT_TRUE(toggled.allowsMultiple);
}

TEST(PollOption, ToggleVoteRemovesOnlyTheFirstOccurrence) {
    const PollOption option{s("a"), s("A"), {s("1"), s("2"), s("1")}};
    // From 1, 2, 1 only the leading 1 goes, leaving 2, 1, so a repeated voter needs a second
    // toggle to disappear. A voter not yet present is appended at the end.
    EXPECT_EQ(option.toggleVote(s("1")).votes, (QStringList{s("2"), s("1")}));
    EXPECT_EQ(option.toggleVote(s("3")).votes, (QStringList{s("1"), s("2"), s("1"), s("3")}));
}

TEST(PollData, CopyWithKeepsWhatIsNotGiven) {
    const auto poll = singleAnswerPoll();
    // The option list is always taken from the first argument, so an empty one clears the options.
    // To keep them, the caller passes them again, as the `question` case below does; the fields in
    // the second argument change only when given.
    const auto copy = poll.copyWith({}, {.isEncrypted = true});
    EXPECT_EQ(copy.question, poll.question);
    EXPECT_TRUE(copy.options.isEmpty());
    EXPECT_TRUE(copy.isEncrypted);
    EXPECT_FALSE(copy.allowsMultiple);
    EXPECT_EQ(poll.copyWith(poll.options, {.question = s("Kde?")}).question, s("Kde?"));

    const auto option = poll.options[0].copyWith({.text = s("Pá")});
    EXPECT_EQ(option, (PollOption{s("a"), s("Pá"), poll.options[0].votes}));
}

TEST(PollData, EqualityAndHashFollowEveryVote) {
    const auto a = singleAnswerPoll();
    const auto b = singleAnswerPoll();
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    const auto voted = a.toggleVote(s("999"), s("c"));
    EXPECT_NE(voted, a);
    // Unequal values may share a hash in general, but this pair must not, which holds the hash to
    // including the votes.
    EXPECT_NE(qHash(voted), qHash(a));
}

// A poll of `options` options, each with `votes` voters of `voterLength`
// digits, its question and option texts `textLength` units of `unit`.
PollData pollOf(qsizetype options, qsizetype votes, qsizetype voterLength, qsizetype textLength, QChar unit = u'x') {
    PollData poll{QString(textLength, unit), {}, true, false};
    for (qsizetype i = 0; i < options; ++i)
        poll.options.append(PollOption{QString::number(i), QString(textLength, unit),
                                       QStringList(votes, QString(voterLength, QLatin1Char('4')))});
    return poll;
}

TEST(PollData, ItsBoundsRefuseWhatIsPastThemAndTakeWhatIsAtThem) {
    // Each refused poll goes past one bound and stays small elsewhere, so only that bound can be
    // the cause: 100 options, 1000 votes for an option, 64 digits for a voter and 1000 units for a
    // text. Sealing a poll lifts neither the voter limit nor every limit on text length, since a
    // sealed text of 1 << 20 units is still refused.
    const struct {
        const char *name;
        PollData poll;
        bool taken;
    } cases[] = {
        {"at every bound", pollOf(100, 1000, 64, 1000), true},
        {"101 options", pollOf(101, 0, 0, 1), false},
        {"a question of 1001", [] { auto p = pollOf(2, 0, 0, 1); p.question = QString(1001, u'?'); return p; }(), false},
        {"options of 1001", pollOf(2, 0, 0, 1001), false},
        {"1001 votes on an option", pollOf(2, 1001, 10, 1), false},
        {"a voter of 65 digits", pollOf(2, 1, 65, 1), false},
        {"a voter of 65 digits in a sealed poll", [] { auto p = pollOf(2, 1, 65, 1); p.isEncrypted = true; return p; }(),
         false},
        {"a sealed question of a megabyte", PollData{QString(1 << 20, u'A'), {}, false, true}, false},
        {"a sealed option of a megabyte",
         PollData{QStringLiteral("A"), {PollOption{QStringLiteral("a"), QString(1 << 20, u'A'), {}}}, false, true},
         false},
    };
    // The first case must pass as a whole; without it, a check that refused everything would
    // satisfy the others.
    for (const auto &c : cases) {
        if (c.taken)
            EXPECT_NO_THROW(c.poll.checkBounds()) << c.name;
        else
            EXPECT_THROW(c.poll.checkBounds(), FormatException) << c.name;
    }

    // Sealed, the longest texts within the bounds are taken: 1000 units of
    // three UTF-8 bytes each, every one under its own nonce and tag.
    const QByteArray key = CryptoUtils::generateContentKey();
    // One text holds 3000 bytes before sealing, so the limit for sealed texts has to lie well
    // above 1000 units to let it through, yet below the megabyte refused above.
    const auto sealed = ContentCrypto::sealPoll(pollOf(100, 1000, 64, 1000, u'€'), key);
    EXPECT_NO_THROW(sealed.checkBounds());
    // Opening with the same key must give back the whole poll, voters included, and not just pass
    // the size check.
    EXPECT_EQ(ContentCrypto::openPoll(sealed, key), pollOf(100, 1000, 64, 1000, u'€'));
}

} // namespace
} // namespace velorin
