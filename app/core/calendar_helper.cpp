/*
 * Finds a day in a text and turns it into all-day calendar events that another program opens. A
 * text request is reduced to one date and passed to the general export, which builds the iCalendar
 * content in memory, writes it to a new temporary file and only then calls the opener. The current
 * time comes from the injected clock, both for the assumed year and for the stamps in the file.
 */
#include "core/calendar_helper.h"

#include "core/utils/clock.h"
#include "core/utils/file_system_exception.h"

#include <velorin/platform/file_opener.h>

#include <QDir>
#include <QRegularExpression>
#include <QFile>

namespace velorin {

namespace {

const QString kFilePrefix = QStringLiteral("velorin_event_");
const QString kFileSuffix = QStringLiteral(".ics");
// The domain part of every event's UID.
const QString kUidHost = QStringLiteral("velorin.desktop");
// iCalendar ends its lines with CR LF on every platform.
const QString kLineEnd = QStringLiteral("\r\n");

// Group 1 is the day and group 2 the month. The digits are not checked for range, so "45.13."
// matches, and a space between the two parts prevents a match.
const QRegularExpression &dayMonthPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"((\d{1,2})\.(\d{1,2})\.)"));
    return pattern;
}

QString icsDate(const QDate &date) {
    return QString::asprintf("%04d%02d%02d", date.year(), date.month(), date.day());
}

// The trailing Z marks UTC, so the time has to be converted before it is split into fields.
QString icsUtcStamp(const QDateTime &time) {
    const QDateTime utc = time.toUTC();
    return icsDate(utc.date()) +
           QString::asprintf("T%02d%02d%02dZ", utc.time().hour(), utc.time().minute(), utc.time().second());
}

// An iCalendar TEXT value on one line: the separators escaped, every line
// break written as "\n".
QString icsText(QString value) {
    // Backslashes go first; later they would also double the ones added for ";" and ",".
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char(';'), QLatin1String("\\;"));
    value.replace(QLatin1Char(','), QLatin1String("\\,"));
    // The pair is replaced before its single characters, otherwise one line break would come out
    // as two.
    value.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    value.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return value;
}

} // namespace

CalendarHelper::CalendarHelper(platform::FileOpener &opener, Paths paths, std::shared_ptr<const Clock> clock,
                               std::shared_ptr<const LocaleSource> locale)
    : m_opener(opener), m_paths(std::move(paths)), m_clock(std::move(clock)), m_locale(std::move(locale)) {}

bool CalendarHelper::containsDate(const QString &text) {
    return dayMonthPattern().match(text).hasMatch();
}

QCoro::Task<void> CalendarHelper::addToCalendar(QString text) {
    const auto match = dayMonthPattern().match(text);
    if (!match.hasMatch()) co_return;
    const int day = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    // Counting from 1 January means addMonths never has to shorten a day, and the overflow happens
    // in addDays: "31.4." is 1 April plus 30 days, so 1 May, and "1.13." is 1 January of the next
    // year.
    const QDate date = QDate(m_clock->now().date().year(), 1, 1).addMonths(month - 1).addDays(day - 1);
    QList<QDateTime> dates{QDateTime(date, QTime(0, 0))};
    co_await exportEvent(text, std::move(dates));
}

QCoro::Task<void> CalendarHelper::exportEvent(QString title, QList<QDateTime> dates) {
    if (dates.isEmpty()) co_return;
    const auto strings = m_locale->strings();
    // The content is complete before a file is created, and its byte count is what the write is
    // checked against.
    const QByteArray content = generateIcsString(title, dates, m_clock->now(), strings).toUtf8();
    const auto cannotWrite = [&strings](const QString &path) {
        return FileSystemException(
            strings.tr2(QStringLiteral("Cannot write the file: %1"), QStringLiteral("Soubor nelze zapsat: %1"))
                .arg(QDir::toNativeSeparators(path)));
    };
    // A file of its own each time: the calendar program may still be reading
    // an earlier one. Whatever is left is swept at the next start.
    QString path;
    try {
        path = m_paths.createTemporaryFile(kFilePrefix, kFileSuffix);
    } catch (const FileSystemException &) {
        // No file name exists yet at this point, so the message names the folder.
        throw cannotWrite(m_paths.temporaryDir());
    }
    QFile file(path);
    // A short write counts as a failure. The flush brings out errors still hidden in the buffer
    // and makes the content visible to the calendar program, since the file is still open here
    // when the opener is called.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size() ||
        !file.flush()) {
        // A half-written file is not left behind.
        file.remove();
        throw cannotWrite(path);
    }
    m_opener.openFile(path);
}

QString CalendarHelper::generateIcsString(const QString &title, const QList<QDateTime> &dates, const QDateTime &now,
                                         const AppLocalizations &strings) {
    const QString stamp = icsUtcStamp(now);
    const QString description =
        strings.tr2(QStringLiteral("Exported from Velorin."), QStringLiteral("Exportováno z Velorin."));
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Velorin//CalendarHelper//CS")};
    // The export time is the same for all events, so the date's milliseconds tell their UIDs
    // apart, while the export time separates one export from the next. DTEND is exclusive in
    // iCalendar: a single day 20250307 ends at 20250308.
    for (const auto &date : dates) {
        lines << QStringLiteral("BEGIN:VEVENT")
              << QStringLiteral("UID:%1_%2@%3").arg(now.toMSecsSinceEpoch()).arg(date.toMSecsSinceEpoch()).arg(kUidHost)
              << QStringLiteral("DTSTAMP:") + stamp
              << QStringLiteral("DTSTART;VALUE=DATE:") + icsDate(date.date())
              // The next calendar day, not the day 24 hours later: a day
              // with a clock change is 23 or 25 hours long.
              << QStringLiteral("DTEND;VALUE=DATE:") + icsDate(date.date().addDays(1))
              << QStringLiteral("SUMMARY:") + icsText(title)
              << QStringLiteral("DESCRIPTION:") + icsText(description) << QStringLiteral("END:VEVENT");
    }
    lines << QStringLiteral("END:VCALENDAR");
    // join puts breaks only between lines, so the last one is added by hand.
    return lines.join(kLineEnd) + kLineEnd;
}

} // namespace velorin
