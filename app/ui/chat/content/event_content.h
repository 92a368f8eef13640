#pragma once

#include "l10n/app_localizations.h"
#include "models/event_data.h"
#include "ui/chat/content/slot_content.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

namespace velorin {

// A calendar event in a bubble: an icon and the title, its days as chips,
// one per run of consecutive days, and the hint that a tap puts it into
// the calendar.
class EventContent : public SlotContent {
public:
    using Export = std::function<void(QString title, QList<QDateTime> datesAscending)>;

    struct Run {
        QDate first;
        QDate last;
        friend bool operator==(const Run &, const Run &) = default;
    };

    EventContent(EventData event, QColor textColor, double textScale, AppLocalizations strings, Export exportEvent);

    // The dates sorted, as runs of consecutive calendar days (the same day
    // twice is two runs). Days are compared as local calendar dates, so a
    // day of 23 or 25 hours at a clock change still joins its neighbours.
    static QList<Run> runs(QList<QDateTime> dates);
    // "5.3." or "5.3. - 7.3.": never the year.
    static QString chipText(const Run &run);

    QSize layout(int maxWidth) override;
    void paint(QPainter &painter, const QRect &rect) const override;
    void tap(QPoint at, const BubbleActions &actions) const override;

private:
    struct Chip {
        QString text;
        QRect rect;
    };

    EventData m_event;
    // What one line shows of the event's title.
    QString m_title;
    QColor m_textColor;
    double m_textScale;
    AppLocalizations m_strings;
    Export m_export;
    QList<Chip> m_chips;
    int m_titleHeight = 0;
    int m_hintTop = 0;
    int m_width = 0;
};

} // namespace velorin
