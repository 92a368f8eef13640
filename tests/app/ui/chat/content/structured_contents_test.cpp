/*
 * Checks how polls, events, map points and calls become text, shares, links and painted pixels,
 * first through static helpers and then through whole content objects. A content is laid out for a
 * width before it is painted, tapped or asked for its option boxes. Taps leave through callbacks:
 * a poll votes through BubbleActions, an event exports through the function given to its
 * constructor, and a point opens its page through the openUrl service. The services object carries
 * the own phone, the contact lookup, the strings and the images that the contents share. The last
 * tests put the contents inside MessageBubble and paint them onto one sheet.
 */
#include "core/utils/real_text.h"
#include "l10n/app_localizations.h"
#include "support/build_paths.h"
#include "support/log_capture.h"
#include "support/scoped_environment.h"
#include "support/wait_for.h"
#include "ui/chat/content/content_images.h"
#include "models/message.h"
#include "ui/chat/bubble/message_bubble.h"
#include "ui/chat/content/call_summary.h"
#include "ui/chat/content/event_content.h"
#include "ui/chat/content/location_content.h"
#include "ui/chat/content/message_content_services.h"
#include "ui/chat/content/poll_content.h"
#include "ui/theme/theme_constants.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

namespace velorin {
namespace {

// The label is built from the id, so id "a" reads "Option a". The votes are voter ids, one entry
// for each vote; the list is taken by value and moved into the option.
PollOption option(const QString &id, QStringList votes) {
    return PollOption{id, QStringLiteral("Option ") + id, std::move(votes)};
}

// A small contact book with three outcomes: 420777111222 is a person named Eva, 420777333444 is a
// person with an empty name, and another phone gives nothing. The lookup compares the whole
// string, so a number written with a plus or spaces is not found here. An empty myPhone stands for
// the time before sign-in.
std::shared_ptr<MessageContentServices> servicesFor(const QString &myPhone) {
    auto services = std::make_shared<MessageContentServices>();
    // Captured by value, because the callback outlives this function and its parameter reference.
    services->myPhone = [myPhone] { return myPhone; };
    services->personByPhone = [](const QString &phone) -> std::optional<MessageContentServices::Person> {
        if (phone == QLatin1String("420777111222")) return MessageContentServices::Person{QStringLiteral("Eva"), {}};
        if (phone == QLatin1String("420777333444")) return MessageContentServices::Person{QString(), {}};
        return std::nullopt;
    };
    return services;
}

// Lays the content out and paints it once, as the list does.
void render(SlotContent &content, int width = 280) {
    const QSize size = content.layout(width);
    // An image with a zero side is null in Qt and cannot be painted on, so an empty content still
    // gets a canvas of one pixel.
    QImage canvas(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    content.paint(painter, QRect(QPoint(0, 0), size));
}

TEST(PollContentTest, BarsShareTheVotesOfAllOptions) {
    struct Case {
        const char *name;
        QList<PollOption> options;
        int total;
        QList<double> shares;
    };
    // A share is the votes of one option divided by the votes of all options, so 3 and 1 out of 4
    // give 0.75 and 0.25. Without votes the shares must be plain zeros: 0.0 / 0 would give NaN,
    // which equals nothing and would fail the comparison.
    const QList<Case> cases{
        {"three and one", {option("a", {"1", "2", "3"}), option("b", {"4"})}, 4, {0.75, 0.25}},
        {"nobody voted", {option("a", {}), option("b", {})}, 0, {0.0, 0.0}},
        // One voter on both options of a multiple-choice poll counts twice.
        {"one voter on both", {option("a", {"420777111222"}), option("b", {"420777111222"})}, 2, {0.5, 0.5}},
    };
    for (const auto &c : cases) {
        PollData poll;
        poll.options = c.options;
        poll.allowsMultiple = true;
        const auto tally = PollContent::tally(poll);
        EXPECT_EQ(tally.total, c.total) << c.name;
        // The doubles are compared exactly, which works because 0.75, 0.25 and 0.5 have exact
        // binary forms. A case with thirds would rest on both sides rounding alike.
        EXPECT_EQ(tally.shares, c.shares) << c.name;
    }
}

TEST(PollContentTest, TheUserIsFoundByTheLastNineDigitsAndNeverWithoutAnOwnPhone) {
    struct Case {
        const char *voter;
        const char *myPhone;
        bool isMe;
    };
    // Only digits count. The first row reduces to 420777111222 and 777111222, whose last nine
    // digits agree. 12345678 has eight digits, so it must be equal in full and is not found inside
    // 912345678. 112345678 and 912345678 both have nine digits and differ in the first of them, so
    // a comparison of the last eight would wrongly match.
    const Case cases[] = {
        {"+420 777 111 222", "777111222", true},  // with and without the country prefix
        {"777111222", "+420777111222", true},
        {"420777111222", "420777111222", true},
        {"12345678", "12345678", true},            // short numbers only in full
        {"12345678", "912345678", false},
        {"112345678", "912345678", false},
        {"420777111223", "777111222", false},
        // Before sign-in there is no own phone: nobody is the user, not even
        // an id without digits.
        {"phone-less-id", "", false},
        {"", "", false},
        {"420777111222", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PollContent::isMe(QString::fromUtf8(c.voter), QString::fromUtf8(c.myPhone)), c.isMe)
            << c.voter << " / " << c.myPhone;
}

// A voter without a photo shows as a grey face in its dark ring, at the
// screen's pixel ratio: drawn once and reused for every voter.
TEST(PollContentTest, AVoterWithoutAPhotoShowsTheGreyFaceAtEachPixelRatio) {
    PollData poll;
    poll.question = QStringLiteral("Lunch?");
    // The first voter is a contact with empty fields and the second is not in the contact book at
    // all; both have to end up with the same grey face.
    poll.options = {option(QStringLiteral("a"), {QStringLiteral("420777333444"), QStringLiteral("420777555666")})};
    for (const qreal ratio : {1.0, 2.0}) {
        PollContent content(poll, QStringLiteral("m"), Qt::white, 1.0, servicesFor(QStringLiteral("777111222")));
        const QSize size = content.layout(280);
        // The image has ratio times as many device pixels each way, while the painter works in
        // logical units once the ratio is set. A logical width of 280 takes 560 pixels at ratio
        // 2.0. The ratio is set before the painter opens, so the content is painted at the right
        // scale.
        QImage canvas(size * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        content.paint(painter, QRect(QPoint(0, 0), size));
        painter.end();
        // The faces stand under the option's box, the first at the left edge;
        // the second overlaps it from 16 px on.
        const int middle = content.optionRects().at(0).bottom() + 1 + 6 + PollContent::kAvatarSize / 2;
        // Takes logical coordinates. QImage::pixel knows nothing of the device pixel ratio, so
        // they are scaled here: x 16 + 4 reads column 40 at ratio 2.0.
        const auto at = [&](int x, int y) { return QColor(canvas.pixel(int(x * ratio), int(y * ratio))); };
        const QColor grey = QColor::fromRgba(kMidGrey);
        // The second face starts 16 px after the first, so both probes hit the same spot of their
        // face, inside the ring and left of the light figure at the centre.
        for (const int x : {4, 16 + 4}) {
            const QColor face = at(x, middle);
            // The differences of the three channels are added up, so the limit of 30 holds for the
            // whole colour and not for each channel.
            EXPECT_LT(std::abs(face.red() - grey.red()) + std::abs(face.green() - grey.green()) + std::abs(face.blue() - grey.blue()), 30)
                << "ratio " << ratio << " x " << x << ": " << face.name().toStdString();
        }
        // The ring lies between the edge of the picture and the grey, which has begun by x 4, so x
        // 1 must still be dark.
        EXPECT_LT(at(1, middle).lightness(), 60) << "ratio " << ratio << ": no dark ring";
        EXPECT_GT(at(PollContent::kAvatarSize / 2, middle - 4).lightness(), 200) << "ratio " << ratio << ": no person in the face";
        // Nothing beyond the faces: right of the second and just under both.
        EXPECT_LT(at(16 + PollContent::kAvatarSize + 3, middle).lightness(), 40) << "ratio " << ratio << ": faces too wide";
        EXPECT_LT(at(PollContent::kAvatarSize / 2, middle + PollContent::kAvatarSize / 2 + 3).lightness(), 40)
            << "ratio " << ratio << ": faces too high";
    }
}

TEST(PollContentTest, VotersShowOnceEachAndAtMostTwelve) {
    QStringList votes;
    // The number is padded to four digits, so the voters run from 420777000000 to 420777000014.
    // All fifteen differ, which means that the drop to twelve comes from the limit and not from
    // removed duplicates.
    for (int i = 0; i < 15; ++i) votes << QStringLiteral("42077700%1").arg(i, 4, 10, QLatin1Char('0'));
    EXPECT_EQ(PollContent::shownVoters(option("a", votes)).size(), 12);
    // Duplicates are found by their digits: "+420 111" and "420111" are the same voter. The result
    // keeps the order of first appearance and holds the digits alone, without plus or spaces.
    EXPECT_EQ(PollContent::shownVoters(option("a", {"+420 111", "420111", "222"})), (QStringList{"420111", "222"}));

    const auto services = servicesFor(QStringLiteral("777111222"));
    services->strings = AppLocalizationsCs();
    // Being the user goes before the contact name. This voter is Eva in the contact book, but its
    // last nine digits are those of the own phone, so the label is the Czech word for you.
    EXPECT_EQ(PollContent::voterLabel("420777111222", "777111222", *services), QStringLiteral("Ty"));
    services->strings = AppLocalizationsEn();
    // An empty own phone matches nobody, so the same voter now gets the name from the contact
    // book.
    EXPECT_EQ(PollContent::voterLabel("420777111222", "", *services), QStringLiteral("Eva"));
    // A contact with an empty name must not give an empty label; it falls back to the phone, just
    // as the unknown voter below does.
    EXPECT_EQ(PollContent::voterLabel("420777333444", "", *services), QStringLiteral("420777333444"));
    EXPECT_EQ(PollContent::voterLabel("420999", "", *services), QStringLiteral("420999"));
}

TEST(PollContentTest, OwnOptionsAreMarkedOnlyOnceTheOwnPhoneIsKnown) {
    PollData poll;
    poll.question = QStringLiteral("Lunch?");
    // The voter of the first option has no digits, and neither has a missing own phone. Two empty
    // digit strings must not count as a match, or everyone would own such a vote before sign-in.
    poll.options = {option("a", {"voter-without-digits"}), option("b", {"+420777111222"})};
    PollContent before(poll, "m1", Qt::white, 1.0, servicesFor(QString()));
    render(before);
    EXPECT_FALSE(before.isMineOption(0));
    EXPECT_FALSE(before.isMineOption(1));
    // With the own phone known, +420777111222 agrees with it in the last nine digits, so option b
    // is marked. Option a stays unmarked, as its voter has no digits to compare.
    PollContent after(poll, "m1", Qt::white, 1.0, servicesFor(QStringLiteral("777111222")));
    render(after);
    EXPECT_FALSE(after.isMineOption(0));
    EXPECT_TRUE(after.isMineOption(1));
}

TEST(PollContentTest, TheLogNamesTheMessageAndTotalButNeverTheQuestion) {
    PollData poll;
    poll.question = QStringLiteral("Secret plans for Friday?");
    poll.options = {option("a", {"1", "2", "3"}), option("b", {"4"})};
    PollContent content(poll, "msg-7", Qt::white, 1.0, servicesFor(QString()));
    // Opened after the content is built and before it is rendered, so it holds what layout and
    // painting write.
    test::LogCapture log;
    render(content);
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin Poll] Building messageId=msg-7 totalVotes=4")));
    // Goes through each captured line and not just the poll's own, so the question may not slip
    // out in some other line either.
    for (const QString &line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("Secret"))) << line.toStdString();
}

TEST(PollContentTest, ATapOnAnOptionVotesForIt) {
    PollData poll;
    poll.question = QStringLiteral("Where?");
    poll.options = {option("a", {}), option("b", {"1"}), option("c", {})};
    PollContent content(poll, "m9", Qt::white, 1.0, servicesFor(QString()));
    // The boxes belong to a layout for one width, so this has to run before they are read or
    // tapped.
    content.layout(260);
    const QList<QRect> boxes = content.optionRects();
    // Stops the test when a box is missing, because at(1) and at(2) below would otherwise reach
    // past the end of the list.
    ASSERT_EQ(boxes.size(), 3);
    QStringList votes;
    BubbleActions actions;
    actions.onVote = [&](const QString &messageId, const QString &optionId) { votes << messageId + "/" + optionId; };
    content.tap(boxes.at(1).center(), actions);
    // Two pixels in from the corner still counts as the option, so the target is the box and not
    // just its text.
    content.tap(boxes.at(2).topLeft() + QPoint(2, 2), actions);
    content.tap(QPoint(2, 2), actions); // the question votes for nothing
    EXPECT_EQ(votes, (QStringList{"m9/b", "m9/c"}));
}

TEST(PollContentTest, APollWithoutOptionsSaysSo) {
    PollData poll;
    poll.question = QStringLiteral("Anything?");
    PollContent content(poll, "m1", Qt::white, 1.0, servicesFor(QString()));
    test::LogCapture log;
    const QSize size = content.layout(260);
    // The content keeps some height for its notice even though it has no option boxes that a tap
    // could hit.
    EXPECT_GT(size.height(), 0);
    EXPECT_TRUE(content.optionRects().isEmpty());
    // The line with the message id and total belongs to polls that have options; laying out this
    // one must not write it.
    EXPECT_FALSE(log.contains(QStringLiteral("[Velorin Poll]")));
}

// The constructor without a zone uses the system's local time, so the instants returned here, and
// the hours between two of them, depend on TZ.
QDateTime localDay(int year, int month, int day, int hour = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

TEST(EventContentTest, ConsecutiveDaysMakeOneChip) {
    struct Case {
        const char *name;
        QList<QDateTime> dates;
        QStringList chips;
    };
    // Dates are sorted first, and a run goes on while the next date is exactly one day later. 10,
    // 6, 5 and 7 March become 5, 6, 7 and 10, which gives "5.3. - 7.3." and "10.3.". The same day
    // twice is a step of zero days, so it makes two chips and is not merged. An empty list gives
    // no chips.
    const QList<Case> cases{
        {"a run and a lone day",
         {localDay(2026, 5, 1), localDay(2026, 5, 2), localDay(2026, 5, 3), localDay(2026, 5, 5)},
         {"1.5. - 3.5.", "5.5."}},
        {"the same day twice", {localDay(2026, 3, 7), localDay(2026, 3, 7)}, {"7.3.", "7.3."}},
        {"unsorted", {localDay(2026, 3, 10), localDay(2026, 3, 6), localDay(2026, 3, 5), localDay(2026, 3, 7)},
         {"5.3. - 7.3.", "10.3."}},
        {"over a month's end", {localDay(2026, 4, 30), localDay(2026, 5, 1)}, {"30.4. - 1.5."}},
        {"none", {}, {}},
    };
    for (const auto &c : cases) {
        QStringList chips;
        for (const auto &run : EventContent::runs(c.dates)) chips << EventContent::chipText(run);
        EXPECT_EQ(chips, c.chips) << c.name;
    }
}

// A day of 23 hours at the spring clock change still joins its neighbours.
TEST(EventContentTest, DaysAcrossTheClockChangeStayOneRun) {
    // The C library reads TZ again only when tzset runs, so it is handed over together with the
    // variable. The guard has a name so that it lives until the end of the test; an unnamed one
    // would be gone after this statement.
    const test::ScopedEnvironment prague("TZ", "Europe/Prague", tzset);
    const QList<QDateTime> dates{localDay(2026, 3, 29), localDay(2026, 3, 30), localDay(2026, 3, 31)};
    // Without this check the test would pass in a zone without a clock change and prove nothing.
    // It also shows the trap: 23 hours are 82800 seconds, and dividing by 86400 gives 0 whole
    // days, which would split the 29th from the 30th.
    ASSERT_EQ(dates.at(0).secsTo(dates.at(1)), 23 * 3600) << "the zone of the test did not take";
    QStringList chips;
    for (const auto &run : EventContent::runs(dates)) chips << EventContent::chipText(run);
    EXPECT_EQ(chips, QStringList{"29.3. - 31.3."});
}

TEST(EventContentTest, ATapExportsTheTitleAndTheSortedDates) {
    EventData event{QStringLiteral("Trip"), {localDay(2026, 6, 3), localDay(2026, 6, 1), localDay(2026, 6, 2)}};
    // The callback writes to these two by reference, so they are declared before the content and
    // outlive it.
    QString title;
    QList<QDateTime> exported;
    EventContent content(event, Qt::white, 1.0, AppLocalizationsEn(),
                         [&](QString t, QList<QDateTime> dates) { title = t, exported = dates; });
    render(content);
    // The export leaves through the function given to the constructor, so empty BubbleActions are
    // enough. A point one pixel from the corner already counts as a tap on the event.
    content.tap(QPoint(1, 1), BubbleActions{});
    EXPECT_EQ(title, QStringLiteral("Trip"));
    EXPECT_EQ(exported, (QList<QDateTime>{localDay(2026, 6, 1), localDay(2026, 6, 2), localDay(2026, 6, 3)}));

    bool called = false;
    // An event without dates has nothing to show: it takes no space, and a tap at its origin must
    // not start an export of an empty list.
    EventContent empty(EventData{QStringLiteral("Nothing"), {}}, Qt::white, 1.0, AppLocalizationsEn(),
                       [&](QString, QList<QDateTime>) { called = true; });
    EXPECT_EQ(empty.layout(260), QSize(0, 0));
    empty.tap(QPoint(0, 0), BubbleActions{});
    EXPECT_FALSE(called);
}

TEST(LocationContentTest, CoordinatesAreWrittenPositionallyReadBackTheSameAndKeepAPointZero) {
    // Each text is the shortest one that reads back as the same double, written without an
    // exponent and with ".0" on whole numbers. 1e-7 becomes "0.0000001". 0.1 + 0.2 keeps all
    // seventeen digits, because "0.3" would read back as a different double.
    const std::pair<double, const char *> cases[] = {
        {14, "14.0"}, {50.0, "50.0"}, {50.08, "50.08"}, {-0.5, "-0.5"}, {0.1 + 0.2, "0.30000000000000004"},
        {-122.4194, "-122.4194"}, {0, "0.0"}, {180, "180.0"}, {-90, "-90.0"},
        {0.000001, "0.000001"}, {1e-7, "0.0000001"}, {-1e-7, "-0.0000001"}, {-2.5e-8, "-0.000000025"},
        {1.2345e-5, "0.000012345"}, {-0.00001, "-0.00001"}, {3e-10, "0.0000000003"},
        {-179.99999999999997, "-179.99999999999997"},
    };
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(LocationContent::coordinate(value), QString::fromLatin1(text));
        EXPECT_EQ(parseReal(QString::fromLatin1(text)), value) << text;
    }
    // Both values are so small that Qt's default number format would put an exponent such as 1e-07
    // into the links.
    const LocationData nearZero{1e-7, -2.5e-8, std::nullopt};
    EXPECT_EQ(LocationContent::mapUrl(QStringLiteral("https://maps.test"), nearZero),
              QStringLiteral("https://maps.test/1.x/?ll=-0.000000025,0.0000001&z=15&l=map&pt=-0.000000025,0.0000001,"
                             "pm2rdm&size=450,250"));
    EXPECT_EQ(LocationContent::mapsPageUrl(QStringLiteral("maps.example"), nearZero),
              QUrl(QStringLiteral("https://maps.example/maps/search/?api=1&query=0.0000001,-0.000000025")));
}

TEST(LocationContentTest, MapPageAndLineOfAPoint) {
    // Latitude comes first in LocationData. The map image address wants longitude first,
    // "14.0,50.0" after ll and pt, while the page address wants latitude first, "50.0,14.0" after
    // query. A swap in either one gives a valid link to a different place, so both orders are
    // pinned here.
    const LocationData prague{50, 14, std::nullopt};
    EXPECT_EQ(LocationContent::mapUrl(QStringLiteral("https://maps.test"), prague),
              QStringLiteral("https://maps.test/1.x/?ll=14.0,50.0&z=15&l=map&pt=14.0,50.0,pm2rdm&size=450,250"));
    EXPECT_EQ(LocationContent::mapsPageUrl(QStringLiteral("maps.example"), prague),
              QUrl(QStringLiteral("https://maps.example/maps/search/?api=1&query=50.0,14.0")));
    // Without an address the line shows the coordinates with six decimals, latitude first; a known
    // address replaces them altogether.
    EXPECT_EQ(LocationContent::addressLine(prague), QStringLiteral("50.000000, 14.000000"));
    EXPECT_EQ(LocationContent::addressLine(LocationData{50.0875, 14.4214, QStringLiteral("Old Town Square")}),
              QStringLiteral("Old Town Square"));

    auto services = servicesFor(QString());
    services->mapsHost = QStringLiteral("maps.example");
    QList<QUrl> opened;
    services->openUrl = [&](QUrl url) { opened << url; };
    LocationContent content(prague, Qt::white, 1.0, services);
    const QSize size = content.layout(300);
    // These services were given no images, yet the layout reserves at least the height of the map.
    EXPECT_GE(size.height(), LocationContent::kMapHeight);
    // Close to the lower edge and far from the middle of the map, a tap still opens the page.
    content.tap(QPoint(10, size.height() - 2), BubbleActions{});
    EXPECT_EQ(opened, QList<QUrl>{LocationContent::mapsPageUrl(QStringLiteral("maps.example"), prague)});
}

TEST(CallSummaryTest, DurationsCountMinutesAndSeconds) {
    // Minutes are not carried over into hours: 3725 is 62 * 60 + 5, so it reads "62m 5s". Below 60
    // seconds the minutes are left out, but from a full minute on the seconds stay, even as "0s".
    const std::pair<qint64, const char *> cases[] = {
        {0, "0s"}, {45, "45s"}, {59, "59s"}, {60, "1m 0s"}, {125, "2m 5s"}, {3725, "62m 5s"},
    };
    for (const auto &[seconds, text] : cases) EXPECT_EQ(CallSummary::duration(seconds), QString::fromLatin1(text));
}

TEST(CallSummaryTest, LinesOfEachKindOfCall) {
    // The hour has one digit, so the expected "09:05" also checks the leading zero.
    const QDateTime at(QDate(2026, 3, 1), QTime(9, 5));
    const AppLocalizations en = AppLocalizationsEn();
    const AppLocalizations cs = AppLocalizationsCs();
    struct Case {
        WireText::CallSummary summary;
        const AppLocalizations *strings;
        const char *line;
        std::optional<const char *> duration;
    };
    // The summary holds the seconds, whether the call was missed and whether it had video. A
    // missed call gets no time in its line and no duration line at all, which is what nullopt
    // stands for.
    const Case cases[] = {
        {{45, false, false}, &en, "Call ended at 09:05", "Duration: 45s"},
        {{125, false, true}, &en, "Video call ended at 09:05", "Duration: 2m 5s"},
        {{0, true, false}, &en, "Missed call", std::nullopt},
        {{0, true, true}, &en, "Missed video call", std::nullopt},
        {{60, false, true}, &cs, "Videohovor ukončen v 09:05", "Trvání: 1m 0s"},
        {{0, true, false}, &cs, "Zmeškaný hovor", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CallSummary::line(c.summary, at, *c.strings), QString::fromUtf8(c.line));
        const auto second = CallSummary::durationLine(c.summary, *c.strings);
        EXPECT_EQ(second.has_value(), c.duration.has_value()) << c.line;
        // EXPECT_EQ reports a mismatch but lets the test go on, so both values are checked before
        // they are read.
        if (second && c.duration) {
            EXPECT_EQ(*second, QString::fromUtf8(*c.duration));
        }
    }
}

// A plain group message at a fixed time. Callers add poll, event or location data themselves; the
// call rows of the last test carry nothing but their text.
Message structured(const QString &id, const QString &text) {
    Message message;
    message.id = id;
    message.sender = QStringLiteral("420777111222");
    message.roomId = QStringLiteral("group_1");
    message.text = text;
    message.timestamp = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    return message;
}

// The bubble gives each structured kind its own view and passes taps on.
TEST(StructuredContentInBubbleTest, TheBubbleLaysOutAndTapsThePoll) {
    Message message = structured(QStringLiteral("p1"), QStringLiteral("📊 Anketa"));
    PollData poll;
    poll.question = QStringLiteral("Which day?");
    poll.options = {option("mon", {}), option("tue", {})};
    message.pollData = poll;
    BubbleContext context;
    context.windowWidth = 800;
    context.isGroup = true;
    context.myColor = Qt::darkBlue;
    context.otherColor = QColor(0x33, 0x33, 0x33);
    context.contents = servicesFor(QStringLiteral("777000000"));
    MessageBubble bubble(message, false, std::nullopt, context);
    bubble.layout(600);
    // The place of the poll inside the bubble, known once the bubble is laid out. It is optional
    // and is read below, hence the ASSERT.
    const auto slot = bubble.slotRect(BubbleContent::Slot::poll);
    ASSERT_TRUE(slot);
    // A second content with the same poll, laid out at the width of the slot, tells where the
    // option boxes lie within it.
    PollContent alone(poll, "p1", Qt::white, 1.0, context.contents);
    alone.layout(slot->width());
    // The boxes count from the corner of their own content, while the bubble takes taps from its
    // own corner, so the box is shifted by the corner of the slot.
    const QRect second = alone.optionRects().at(1).translated(slot->topLeft());
    QStringList votes;
    BubbleActions actions;
    actions.onVote = [&](const QString &messageId, const QString &optionId) { votes << messageId + "/" + optionId; };
    bubble.tap(second.center(), actions);
    EXPECT_EQ(votes, QStringList{"p1/tue"});
}

// Every kind in its bubble, one under the other, for a person to look at.
TEST(StructuredContentInBubbleTest, EachKindInItsBubble) {
    auto services = servicesFor(QStringLiteral("777111222"));
    services->staticMapBase = QStringLiteral("https://maps.test");
    // Answers each address with the same drawn picture, so the test needs no network. 450 by 250
    // is the size that the map address asks for.
    services->images = std::make_shared<ContentImages>([](QString) -> QCoro::Task<std::optional<QImage>> {
        QImage map(450, 250, QImage::Format_RGB32);
        map.fill(QColor(0xE8, 0xE4, 0xD8));
        QPainter painter(&map);
        painter.setPen(QPen(Qt::white, 14));
        painter.drawLine(0, 120, 450, 140);
        painter.drawLine(200, 0, 230, 250);
        painter.setBrush(Qt::red);
        painter.setPen(Qt::NoPen);
        // The dot sits at the middle of the picture, 225 of 450 and 125 of 250, since the address
        // uses the same point for the centre of the map and for its marker.
        painter.drawEllipse(QPoint(225, 125), 9, 9);
        co_return map;
    });
    BubbleContext context;
    context.windowWidth = 900;
    context.isGroup = true;
    context.myColor = QColor(0x1E, 0x5A, 0xA8);
    context.otherColor = QColor(0x2A, 0x2A, 0x2E);
    context.contents = services;

    Message poll = structured(QStringLiteral("p"), QStringLiteral("📊 Anketa"));
    PollData data;
    data.question = QStringLiteral("Where do we meet on Friday?");
    // Option a holds the user, a contact without a name and a stranger: 420777111222 matches the
    // own phone in its last nine digits. With 3, 1 and 0 votes the shares are 0.75, 0.25 and 0.
    data.options = {option("a", {"420777111222", "420777333444", "420601000001"}), option("b", {"420777999888"}),
                    option("c", {})};
    poll.pollData = data;
    Message event = structured(QStringLiteral("e"), QStringLiteral("📅 Událost"));
    // Rows drawn as the user's own also carry the own phone as sender, in step with the flag in
    // the list of rows.
    event.sender = QStringLiteral("777111222");
    event.eventData = EventData{QStringLiteral("Mountain trip"),
                                {localDay(2026, 5, 1), localDay(2026, 5, 2), localDay(2026, 5, 3), localDay(2026, 5, 5)}};
    Message location = structured(QStringLiteral("l"), QStringLiteral("[📍 Poloha]"));
    location.locationData = LocationData{50, 14, std::nullopt};
    // The text has three parts between bars: the label, the kind of call and the seconds, here 125
    // for "2m 5s". The missed call below has no seconds.
    Message video = structured(QStringLiteral("v"), QStringLiteral("Hovor ukončen|video|125"));
    video.sender = QStringLiteral("777111222");
    Message missed = structured(QStringLiteral("c"), QStringLiteral("Zmeškaný hovor|audio"));
    Message link = structured(QStringLiteral("k"), QStringLiteral("Look at example.org please"));

    const QList<std::pair<Message, bool>> rows{{poll, false}, {event, true},   {location, false},
                                               {video, true}, {missed, false}, {link, false}};
    // The map arrives after the first paint, as it does on screen.
    for (const auto &[message, mine] : rows) {
        // These bubbles are thrown away after layout. What they load stays in services->images,
        // which the bubbles of the second pass reach through the same context.
        MessageBubble bubble(message, mine, std::nullopt, context);
        bubble.layout(600);
    }
    // Images are found by their full address, so it is built here from the same base and point as
    // in the services and the message. Painting before the image is ready would leave the map out
    // of the sheet.
    test::waitUntil([&] { return services->images->state(LocationContent::mapUrl("https://maps.test", *location.locationData)) ==
                                 ContentImages::State::ready; });
    QList<QImage> images;
    int height = 0;
    for (const auto &[message, mine] : rows) {
        MessageBubble bubble(message, mine, std::nullopt, context);
        // The height returned by layout sizes the row image, so the row is neither cut off nor
        // followed by a gap on the sheet.
        const int rowHeight = bubble.layout(600);
        QImage image(600, rowHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0x10, 0x10, 0x14));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        bubble.paint(painter, QRect(0, 0, 600, rowHeight), nullptr, false);
        // The painter is still open on the image here, so Qt gives the list a deep copy instead of
        // sharing the pixels.
        images << image;
        height += rowHeight;
    }
    // Needs no fill: the rows are as wide as the sheet, their heights add up to its height and
    // each has an opaque background, so every pixel gets covered.
    QImage sheet(600, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    int y = 0;
    for (const QImage &image : images) {
        painter.drawImage(0, y, image);
        y += image.height();
    }
    painter.end();
    // Saving an image does not create folders, so the directory has to exist first; mkpath also
    // succeeds when it is already there.
    QDir().mkpath(test::screenshotDir());
    EXPECT_TRUE(sheet.save(test::screenshotDir() + QStringLiteral("/structured_contents.png")));
}

} // namespace
} // namespace velorin
