#pragma once

#include "core/utils/clock.h"
#include "core/utils/paths.h"
#include "l10n/app_strings.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QString>

namespace velorin {

namespace platform {
class FileOpener;
}

// Puts a day into the user's calendar: writes an iCalendar file with one
// all-day event per date and hands it to the program the desktop associates
// with calendar files.
class CalendarHelper {
public:
    // `opener` must outlive the helper.
    CalendarHelper(platform::FileOpener &opener, Paths paths, std::shared_ptr<const Clock> clock = Clock::system(),
                   std::shared_ptr<const LocaleSource> locale = LocaleSource::system());

    // Whether the text mentions a day as "d.m." (one or two digits each).
    static bool containsDate(const QString &text);

    // Exports the first "d.m." of the text in the current year, titled with
    // the whole text; does nothing without one. Day and month overflow into
    // the next month or year as a calendar would count them.
    QCoro::Task<void> addToCalendar(QString text);

    // Writes a fresh "velorin_event_<random>.ics" into the private folder and opens it;
    // nothing for an empty list. A failed write raises
    // `FileSystemException`; a refused opening is ignored.
    QCoro::Task<void> exportEvent(QString title, QList<QDateTime> dates);

private:
    static QString generateIcsString(const QString &title, const QList<QDateTime> &dates, const QDateTime &now,
                                     const AppLocalizations &strings);

    platform::FileOpener &m_opener;
    Paths m_paths;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<const LocaleSource> m_locale;
};

} // namespace velorin
