/*
 * Checks how CalendarHelper turns a text and its dates into an iCalendar file of all-day events
 * and passes the file's path to an opener. The fixture fixes the time zone, clock, language and
 * folders, so whole files can be compared with a literal text. A test sets the clock and language
 * first, then builds a helper, waits for the export and reads back the file the fake opener was
 * given last. Dates come either from the caller or from the first day and month found in the text,
 * with the year taken from the clock.
 */
#include "core/calendar_helper.h"
#include "core/utils/file_system_exception.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/manual_clock.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>

namespace velorin {
namespace {

// The literals hold Czech letters, so they have to be read as UTF-8.
QString s(const char *text) {
    return QString::fromUtf8(text);
}

// Local time follows Prague for the life of the guard: both clock changes of
// the year happen there at night, which is where the day arithmetic breaks.
class PragueTime {
    // The C library takes up a changed TZ when tzset runs, which is why that function is handed
    // over along with the variable.
    test::ScopedEnvironment m_zone{"TZ", "Europe/Prague", tzset};
};

// No zone is named, so this is midnight in the local time in force. For a summer day in Prague
// that is 22:00 UTC of the day before.
QDateTime localMidnight(int year, int month, int day) {
    return QDateTime(QDate(year, month, day), QTime(0, 0));
}

class CalendarHelperTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Where the zone's data is missing, local time would have another offset and the tests on
        // clock changes would prove nothing. One winter and one summer offset show that both
        // halves of the year apply. A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(localMidnight(2024, 1, 15).offsetFromUtc(), 3600) << "Europe/Prague is in force";
        ASSERT_EQ(localMidnight(2024, 7, 15).offsetFromUtc(), 7200);
        // This moment is 1717236000000 in milliseconds since the epoch, the number that opens the
        // UID in the expected file.
        setNow(QDateTime(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC));
        setLanguage(QLocale::English);
    }

    void setNow(const QDateTime &now) { clock->set(now.toMSecsSinceEpoch()); }
    void setLanguage(QLocale::Language language) { locale->set(QLocale(language)); }

    QString temporaryDir() const { return tempPath(QStringLiteral("tmp")); }
    // Tests mostly use the result as a temporary. It lives until the end of the whole expression,
    // so waitFor has to stand in the same expression as the export; otherwise the helper would be
    // gone before its work is awaited.
    CalendarHelper helper() {
        return CalendarHelper(opener, Paths(tempPath(QStringLiteral("support")), temporaryDir(), tempPath(QStringLiteral("cache"))), clock, locale);
    }
    // The calendar file written last; empty when there is none.
    QString icsPath() const { return opener.opened.isEmpty() ? QString() : opener.opened.last(); }
    // Gives an empty string for no match and for several alike, so a path returned here is also
    // proof that there is just one file.
    static QString onlyCalendarFileIn(const QString &folder) {
        const auto files = QDir(folder).entryInfoList({QStringLiteral("velorin_event_*.ics")}, QDir::Files);
        return files.size() == 1 ? files.first().filePath() : QString();
    }
    // The file is opened without QIODevice::Text, so the CRLF line ends reach the comparison as
    // they are on disk. With nothing opened or a file that cannot be read the result is empty, and
    // the comparison fails.
    QString written() const {
        QFile file(icsPath());
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(file.readAll());
    }
    // Keeps the order of the file, so the lines of several events can be matched with the dates
    // that were passed in.
    QStringList writtenLines(const char *prefix) const {
        QStringList lines;
        for (const auto &line : written().split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1String(prefix))) lines.append(line);
        return lines;
    }

    // Declared before the other members, so the zone is in force before they are built and until
    // they are gone.
    PragueTime prague;
    // Belongs to the fixture because its list is read after the helper that filled it is gone.
    test::FakeFileOpener opener;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(0);
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
};

TEST_F(CalendarHelperTest, WritesTheCalendarFileAndOpensIt) {
    const QDateTime christmasEve = localMidnight(2024, 12, 24); // 2024-12-23T23:00:00Z
    test::waitFor(helper().exportEvent(s("Grilovačka, u nás\nv 18:00; vezmi \\ gril"), {christmasEve}));

    // The summary's comma, line break, semicolon and backslash are escaped, as iCalendar asks for
    // text values. The UID joins the clock and the date, both in milliseconds; 1734994800000 is
    // the local midnight passed in. DTEND is the day after, because an end date in iCalendar is
    // itself no longer part of the event.
    const QString expected = s("BEGIN:VCALENDAR\r\n"
                               "VERSION:2.0\r\n"
                               "PRODID:-//Velorin//CalendarHelper//CS\r\n"
                               "BEGIN:VEVENT\r\n"
                               "UID:1717236000000_1734994800000@velorin.desktop\r\n"
                               "DTSTAMP:20240601T100000Z\r\n"
                               "DTSTART;VALUE=DATE:20241224\r\n"
                               "DTEND;VALUE=DATE:20241225\r\n"
                               "SUMMARY:Grilovačka\\, u nás\\nv 18:00\\; vezmi \\\\ gril\r\n"
                               "DESCRIPTION:Exported from Velorin.\r\n"
                               "END:VEVENT\r\n"
                               "END:VCALENDAR\r\n");
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(opener.opened, QStringList{icsPath()});
}

TEST_F(CalendarHelperTest, ADayPastTheEndOfFebruaryRunsIntoMarch) {
    setLanguage(QLocale::Czech);
    setNow(QDateTime(QDate(2023, 6, 1), QTime(10, 0), Qt::UTC));
    test::waitFor(helper().addToCalendar(s("Sraz 31.2., pak\nbowling")));

    // February 2023 has 28 days, so day 31 runs three days on, to 3 March. Czech changes the
    // DESCRIPTION line alone; PRODID is the same as in the English file.
    const QString expected = s("BEGIN:VCALENDAR\r\n"
                               "VERSION:2.0\r\n"
                               "PRODID:-//Velorin//CalendarHelper//CS\r\n"
                               "BEGIN:VEVENT\r\n"
                               "UID:1685613600000_1677798000000@velorin.desktop\r\n"
                               "DTSTAMP:20230601T100000Z\r\n"
                               "DTSTART;VALUE=DATE:20230303\r\n"
                               "DTEND;VALUE=DATE:20230304\r\n"
                               "SUMMARY:Sraz 31.2.\\, pak\\nbowling\r\n"
                               "DESCRIPTION:Exportováno z Velorin.\r\n"
                               "END:VEVENT\r\n"
                               "END:VCALENDAR\r\n");
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(opener.opened, QStringList{icsPath()});
}

TEST_F(CalendarHelperTest, EachDateIsOneBlockWithTheSameStamp) {
    setLanguage(QLocale::Czech);
    // The later date comes first on purpose: the blocks must follow the order given and not the
    // calendar.
    test::waitFor(helper().exportEvent(s("Chata"), {localMidnight(2024, 8, 2), localMidnight(2024, 8, 1)}));
    EXPECT_EQ(writtenLines("DTSTART"),
              (QStringList{s("DTSTART;VALUE=DATE:20240802"), s("DTSTART;VALUE=DATE:20240801")}));
    EXPECT_EQ(writtenLines("DTSTAMP"),
              (QStringList{s("DTSTAMP:20240601T100000Z"), s("DTSTAMP:20240601T100000Z")}));
    EXPECT_EQ(writtenLines("DESCRIPTION"),
              (QStringList{s("DESCRIPTION:Exportováno z Velorin."), s("DESCRIPTION:Exportováno z Velorin.")}));
    EXPECT_EQ(writtenLines("UID").size(), 2);
}

// Adding 24 hours instead of a calendar day would go wrong here. From midnight on 27 October it
// ends at 23:00 of the same day, so the event would have no length. From 23:30 on 30 March it ends
// at 00:30 on 1 April, which skips a day.
TEST_F(CalendarHelperTest, AnEventEndsOnTheNextCalendarDayAcrossClockChanges) {
    test::waitFor(helper().exportEvent(s("x"), {
                                                   localMidnight(2024, 10, 27),                    // 25 hours long
                                                   localMidnight(2024, 3, 31),                     // 23 hours long
                                                   QDateTime(QDate(2024, 3, 30), QTime(23, 30)),  // the night before
                                                   QDateTime(QDate(2024, 10, 26), QTime(23, 30)),
                                               }));
    EXPECT_EQ(writtenLines("DTSTART"),
              (QStringList{s("DTSTART;VALUE=DATE:20241027"), s("DTSTART;VALUE=DATE:20240331"),
                           s("DTSTART;VALUE=DATE:20240330"), s("DTSTART;VALUE=DATE:20241026")}));
    EXPECT_EQ(writtenLines("DTEND"),
              (QStringList{s("DTEND;VALUE=DATE:20241028"), s("DTEND;VALUE=DATE:20240401"),
                           s("DTEND;VALUE=DATE:20240331"), s("DTEND;VALUE=DATE:20241027")}));
}

TEST_F(CalendarHelperTest, AddToCalendarTakesTheFirstDayAndMonthOfTheText) {
    const struct {
        int year;
        const char *text;
        const char *start;
        const char *end;
    } cases[] = {
        {2024, "Sraz 24.12. v 18:00", "20241224", "20241225"},
        {2023, "31.2.", "20230303", "20230304"},
        {2024, "31.2.", "20240302", "20240303"},
        {2024, "0.0.", "20231130", "20231201"},
        {2024, "1.2.3.", "20240201", "20240202"},
        {2024, "123.4.", "20240423", "20240424"},
        {2024, "5.13.", "20250105", "20250106"},
    };
    for (const auto &c : cases) {
        setNow(QDateTime(QDate(c.year, 6, 1), QTime(12, 0)));
        test::waitFor(helper().addToCalendar(s(c.text)));
        EXPECT_EQ(writtenLines("DTSTART"), QStringList{s("DTSTART;VALUE=DATE:") + s(c.start)}) << c.text;
        EXPECT_EQ(writtenLines("DTEND"), QStringList{s("DTEND;VALUE=DATE:") + s(c.end)}) << c.text;
        EXPECT_EQ(writtenLines("SUMMARY"), QStringList{s("SUMMARY:") + s(c.text)}) << c.text;
    }
    // One file was opened for each case, so the lines compared in the loop came from that case's
    // own file and not from an earlier one.
    EXPECT_EQ(opener.opened.size(), static_cast<qsizetype>(std::size(cases)));
}

// A date needs a point after the month too, which is why 12.5 does not count. Without any date
// both ways of exporting finish normally, and neither writes a file nor calls the opener.
TEST_F(CalendarHelperTest, NoDateNoFile) {
    EXPECT_TRUE(CalendarHelper::containsDate(s("v 24.12. večer")));
    EXPECT_TRUE(CalendarHelper::containsDate(s("123.4.")));
    EXPECT_FALSE(CalendarHelper::containsDate(s("12.5 v poledne")));
    EXPECT_FALSE(CalendarHelper::containsDate(s("bez data")));

    test::waitFor(helper().addToCalendar(s("12.5 v poledne")));
    test::waitFor(helper().exportEvent(s("nic"), {}));
    EXPECT_TRUE(QDir(temporaryDir()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(CalendarHelperTest, TheFileIsHandedOverAsAPathWhateverItsFolderIsCalled) {
    // These characters mean something to a command shell, so the path would arrive changed if it
    // went through a command line without proper quoting.
    const QString oddDir = tempPath(s("a&b|c^d\"e f"));
    opener.succeed = false; // a refused opening is no failure
    CalendarHelper odd(opener, Paths(tempPath(QStringLiteral("support")), oddDir, tempPath(QStringLiteral("cache"))));
    const QList<QDateTime> dates{localMidnight(2024, 5, 1)};
    test::waitFor(odd.exportEvent(s("x"), dates));
    // The path comes from listing the folder and not from the opener, so the comparison below
    // shows that the opener was given the file that is really there.
    const QString written = onlyCalendarFileIn(oddDir);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(opener.opened, QStringList{written});
}

// The file lies in the program's private folder under a name of its own, so
// no other user can read or plant it, and a second export does not pull the
// first from under the calendar program still reading it.
TEST_F(CalendarHelperTest, EachExportIsAPrivateFileOfItsOwn) {
    const QList<QDateTime> dates{localMidnight(2024, 5, 1)};
    test::waitFor(helper().exportEvent(s("one"), dates));
    test::waitFor(helper().exportEvent(s("two"), dates));
    ASSERT_EQ(opener.opened.size(), 2);
    // The clock stands still and the date is the same in both exports, so neither of them can be
    // what sets the two names apart.
    EXPECT_NE(opener.opened[0], opener.opened[1]);
    for (const auto &path : opener.opened) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), temporaryDir());
        EXPECT_TRUE(QFile::exists(path));
        // The mask leaves just the read bits of the group and of others; the empty set means that
        // neither is given.
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());
    }
}

TEST_F(CalendarHelperTest, AFileThatCannotBeWrittenIsRaised) {
    const QString blocker = tempPath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A plain file stands where the parent folder would have to be, so the folder below it cannot
    // be made, whatever rights the test runs with.
    CalendarHelper blocked(opener, Paths(tempPath(QStringLiteral("support")), blocker + QStringLiteral("/tmp"), tempPath(QStringLiteral("cache"))));
    const QList<QDateTime> dates{localMidnight(2024, 5, 1)};
    // The failure comes out when the result is awaited. Unlike a refused opening it is raised to
    // the caller, and the opener is not called.
    EXPECT_THROW(test::waitFor(blocked.exportEvent(s("x"), dates)), FileSystemException);
    EXPECT_TRUE(opener.opened.isEmpty());
}

} // namespace
} // namespace velorin
