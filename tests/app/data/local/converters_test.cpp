/*
 * Checks the conversions between model values and the texts stored in SQL columns, mostly by
 * comparing exact strings and then reading them back. The converters treat bad input differently:
 * a status falls back to sent, a reactions map throws, audio samples drop what they can't read,
 * and the JSON payloads give none. Payload cases also run under a log capture, since some failures
 * must leave one log line and others none.
 */
#include "data/local/converters.h"
#include "models/event_data.h"
#include "models/format_exception.h"
#include "models/location_data.h"
#include "models/poll_data.h"
#include "models/reactions_map.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorin {
namespace {

// Decodes as UTF-8 because the literals hold emoji and Czech letters, which a Latin-1 conversion
// would garble.
QString s(const char *text) {
    return QString::fromUtf8(text);
}

TEST(MessageStatusConverter, StoresTheNameAndReadsAnyOtherTextAsSent) {
    EXPECT_EQ(MessageStatusConverter::toSql(MessageStatus::delivered), s("delivered"));
    EXPECT_EQ(MessageStatusConverter::fromSql(s("read")), MessageStatus::read);
    // This pair shows that names match by exact case. "Sent" would give sent either way, but
    // "Failed" would give failed if case were ignored.
    EXPECT_EQ(MessageStatusConverter::fromSql(s("Sent")), MessageStatus::sent);
    EXPECT_EQ(MessageStatusConverter::fromSql(s("Failed")), MessageStatus::sent);
    EXPECT_EQ(MessageStatusConverter::fromSql(s("")), MessageStatus::sent);

    // The OrNull pair passes a missing value through in both directions instead of turning it into
    // the sent fallback.
    EXPECT_EQ(MessageStatusConverter::toSqlOrNull(std::nullopt), std::nullopt);
    EXPECT_EQ(MessageStatusConverter::toSqlOrNull(MessageStatus(MessageStatus::failed)), s("failed"));
    EXPECT_EQ(MessageStatusConverter::fromSqlOrNull(std::nullopt), std::nullopt);
    EXPECT_EQ(MessageStatusConverter::fromSqlOrNull(s("pending")), MessageStatus::pending);
}

TEST(ReactionsMapConverter, WritesCompactJsonInTheMapsOrder) {
    // The keys are deliberately not in sorted order: a writer that sorted them would put "1" first
    // and fail. The second value holds a quote, a backslash and a newline, so it also covers
    // escaping.
    const ReactionsMap reactions{{s("me"), s("👍")}, {s("420111"), s("a\"b\\c\n")}, {s("1"), s("😂")}};
    EXPECT_EQ(ReactionsMapConverter::toSql(reactions), s(R"({"me":"👍","420111":"a\"b\\c\n","1":"😂"})"));
    EXPECT_EQ(ReactionsMapConverter::toSql(ReactionsMap{}), s("{}"));

    const auto back = ReactionsMapConverter::fromSql(ReactionsMapConverter::toSql(reactions));
    EXPECT_EQ(back.entries(), reactions.entries());
}

TEST(ReactionsMapConverter, ReadsEmptyFormsAndRefusesAnythingElse) {
    EXPECT_TRUE(ReactionsMapConverter::fromSql(s("{}")).isEmpty());
    EXPECT_TRUE(ReactionsMapConverter::fromSql(QString()).isEmpty());
    // The texts fail at different depths: the first and last don't parse, "[]" and "\"x\"" parse
    // but aren't objects, and the other two are objects whose value isn't a text.
    for (const char *bad : {"not json", "[]", "\"x\"", R"({"me":1})", R"({"me":null})", R"({"me":"👍")"})
        EXPECT_THROW(ReactionsMapConverter::fromSql(s(bad)), FormatException) << bad;
}

TEST(AudioSamplesConverter, WritesShortestExactRealsAndReadsTolerantly) {
    // A whole number keeps its fraction part, so 1 becomes "1.0", and a very small one takes
    // exponent form.
    EXPECT_EQ(AudioSamplesConverter::toSql(QList<double>{1, 0.25, 0.1, 1e-7, 123456789.5}),
              s("1.0,0.25,0.1,1e-7,123456789.5"));
    EXPECT_EQ(AudioSamplesConverter::toSql(QList<double>{}), s(""));
    EXPECT_EQ(AudioSamplesConverter::toSql(std::nullopt), std::nullopt);

    // The text is split at commas: " 1" is read despite its space, while "abc" and the empty piece
    // after the last comma are dropped.
    EXPECT_EQ(AudioSamplesConverter::fromSql(s("0.5, 1,abc,")), (QList<double>{0.5, 1.0}));
    // A text of separators alone gives an empty list, whereas an empty text gives none.
    EXPECT_EQ(AudioSamplesConverter::fromSql(s(",,,")), QList<double>{});
    EXPECT_EQ(AudioSamplesConverter::fromSql(s("")), std::nullopt);
    EXPECT_EQ(AudioSamplesConverter::fromSql(std::nullopt), std::nullopt);

    // Values that are hard to print: 0.1 + 0.2 needs 17 digits, 5e-324 is the smallest positive
    // double and 1e21 is very large. The lists are compared with ==, without a tolerance, so a
    // single lost digit fails.
    const QList<double> samples{0.1 + 0.2, 1.0 / 3, 5e-324, 1e21, -0.0, 42};
    const auto back = AudioSamplesConverter::fromSql(AudioSamplesConverter::toSql(samples));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, samples);
}

TEST(PayloadConverters, WriteCompactJsonOrNull) {
    const PollData poll{s("Kdy?"), {PollOption{s("a"), s("Pá"), {s("420")}}}, false, true};
    EXPECT_EQ(PollDataConverter::toSql(poll),
              s(R"({"question":"Kdy?","options":[{"id":"a","text":"Pá","votes":["420"]}],"allowsMultiple":false,"enc":true})"));
    // The coordinate 14.0 keeps its ".0", and a missing third field leaves its key out rather than
    // writing null.
    EXPECT_EQ(LocationDataConverter::toSql(LocationData{50.08, 14.0, std::nullopt}), s(R"({"lat":50.08,"lng":14.0})"));
    const EventData event{s("Grill"), {QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::LocalTime)}};
    EXPECT_EQ(EventDataConverter::toSql(event), s(R"({"title":"Grill","dates":[1700000000000]})"));
    EXPECT_EQ(PollDataConverter::toSql(std::nullopt), std::nullopt);
    EXPECT_EQ(EventDataConverter::toSql(std::nullopt), std::nullopt);
    EXPECT_EQ(LocationDataConverter::toSql(std::nullopt), std::nullopt);

    EXPECT_EQ(PollDataConverter::fromSql(PollDataConverter::toSql(poll)), poll);
    EXPECT_EQ(EventDataConverter::fromSql(EventDataConverter::toSql(event)), event);
    const LocationData location{50.08, 14.42, s("Praha")};
    EXPECT_EQ(LocationDataConverter::fromSql(LocationDataConverter::toSql(location)), location);
}

TEST(PayloadConverters, AnEventComesBackLocalOnWholeMilliseconds) {
    const EventData utc{s("x"), {QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)}};
    // Only the milliseconds since the epoch are stored, not the time zone. A UTC date therefore
    // returns as the same instant but in local time.
    const auto back = EventDataConverter::fromSql(EventDataConverter::toSql(utc));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->dates[0].toMSecsSinceEpoch(), 1700000000000);
    EXPECT_EQ(back->dates[0].timeSpec(), Qt::LocalTime);
}

TEST(PayloadConverters, UnreadableTextsGiveNoneAndAreLoggedWithoutTheirContent) {
    // Each row wraps its converter in a lambda because the three return different optional types.
    // JSON of the wrong outer kind, such as "[]" or "42", gives none silently; JSON that is cut
    // off, or an object with a field of the wrong type, gives none and one log line.
    const struct {
        std::function<bool(const QString &)> readsAsNone;
        const char *text;
        const char *logLine; // null: nothing is logged
    } cases[] = {
        {[](const QString &t) { return !PollDataConverter::fromSql(t); }, "", nullptr},
        {[](const QString &t) { return !PollDataConverter::fromSql(t); }, "null", nullptr},
        {[](const QString &t) { return !PollDataConverter::fromSql(t); }, "[]", nullptr},
        {[](const QString &t) { return !PollDataConverter::fromSql(t); }, "42", nullptr},
        {[](const QString &t) { return !PollDataConverter::fromSql(t); }, R"({"question":"tajné","opt)",
         "[Velorin] PollDataConverter error: "},
        {[](const QString &t) { return !PollDataConverter::fromSql(t); }, R"({"options":"A"})",
         "[Velorin] PollDataConverter error: "},
        {[](const QString &t) { return !EventDataConverter::fromSql(t); }, R"({"dates":["1700000000000"]})",
         "[Velorin] EventDataConverter error: "},
        {[](const QString &t) { return !EventDataConverter::fromSql(t); }, "true", nullptr},
        {[](const QString &t) { return !LocationDataConverter::fromSql(t); }, R"({"lat":)",
         "[Velorin] LocationDataConverter error: "},
        {[](const QString &t) { return !LocationDataConverter::fromSql(t); }, R"("Praha")", nullptr},
    };
    for (const auto &c : cases) {
        // A new capture for each row keeps the lines of one case out of the count of the next.
        test::LogCapture log;
        EXPECT_TRUE(c.readsAsNone(s(c.text))) << c.text;
        if (c.logLine) {
            // An assertion that stops the test, because the checks below index the first line.
            ASSERT_EQ(log.lines().size(), 1) << c.text;
            EXPECT_TRUE(log.lines()[0].startsWith(s(c.logLine))) << log.lines()[0].toStdString();
            // The word comes from the cut-off poll text above, so this fails if the parser's
            // message quotes its input.
            EXPECT_FALSE(log.lines()[0].contains(s("tajné")));
        } else {
            EXPECT_TRUE(log.lines().isEmpty()) << c.text;
        }
    }
    EXPECT_EQ(PollDataConverter::fromSql(std::nullopt), std::nullopt);
}

TEST(PayloadConverters, ALocationGivenAsTextsReadsWithoutALog) {
    test::LogCapture log;
    // Coordinates may come as texts, unlike event dates, where a text in place of a number is
    // logged as an error.
    const auto location = LocationDataConverter::fromSql(s(R"({"lat":"50.08","lng":"14.42"})"));
    EXPECT_EQ(location, (LocationData{50.08, 14.42, std::nullopt}));
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
} // namespace velorin
