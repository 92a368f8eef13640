/*
 * Shows a calendar event as a title row, wrapping day chips and a hint row. layout turns the dates
 * into runs, places one chip per run and stores the positions relative to the content's own
 * corner; paint shifts them to the given rect, so layout has to run first. An event without dates
 * measures as empty, paints nothing and ignores taps.
 */
#include "ui/chat/content/event_content.h"

#include "l10n/chat_content_texts.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/shown_text.h"
#include "ui/theme/theme_constants.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velorin {

namespace {

constexpr int kIcon = 22;
constexpr int kIconGap = 8;
constexpr int kChipGap = 6;
constexpr int kChipPadH = 10;
constexpr int kChipPadV = 4;
constexpr int kChipRadius = 12;
constexpr int kSpace = 8;
constexpr int kHintIcon = 12;
constexpr QRgb kCyan = 0xFF00BCD4;
constexpr QRgb kLightCyan = 0xFFB2EBF2;

QString dayText(const QDate &date) {
    return QString::number(date.day()) + QLatin1Char('.') + QString::number(date.month()) + QLatin1Char('.');
}

} // namespace

// m_title is made from the member m_event, not from the parameter, which has been moved from by
// then; this needs m_event declared before m_title.
EventContent::EventContent(EventData event, QColor textColor, double textScale, AppLocalizations strings,
                           Export exportEvent)
    : m_event(std::move(event)), m_title(shown_text::oneLinePrefix(m_event.title)), m_textColor(std::move(textColor)),
      m_textScale(textScale),
      m_strings(std::move(strings)), m_export(std::move(exportEvent)) {}

QList<EventContent::Run> EventContent::runs(QList<QDateTime> dates) {
    // Each day is compared only with the end of the last run, so the dates must be in order.
    std::sort(dates.begin(), dates.end());
    QList<Run> result;
    for (const QDateTime &time : dates) {
        const QDate day = time.toLocalTime().date();
        // 5, 6, 7 and 9 March give two runs, 5 to 7 and 9 alone.
        if (!result.isEmpty() && result.last().last.daysTo(day) == 1)
            result.last().last = day;
        else
            result.append({day, day});
    }
    return result;
}

QString EventContent::chipText(const Run &run) {
    if (run.first == run.last) return dayText(run.first);
    return dayText(run.first) + QStringLiteral(" - ") + dayText(run.last);
}

QSize EventContent::layout(int maxWidth) {
    // Layout can run again for another width, and paint takes an empty list as nothing to draw.
    m_chips.clear();
    if (m_event.dates.isEmpty()) return {0, 0};
    const QFontMetrics title(contentFont(16, m_textScale, QFont::Bold));
    const QFontMetrics chip(contentFont(13, m_textScale, QFont::DemiBold));
    const QFontMetrics hint(contentFont(11, m_textScale, QFont::Normal, true));
    m_titleHeight = std::max(kIcon, title.height());
    int width = std::min(maxWidth, kIcon + kIconGap + title.horizontalAdvance(m_title) + 1);
    int x = 0;
    int y = m_titleHeight + kSpace;
    const int chipHeight = chip.height() + 2 * kChipPadV;
    for (const Run &run : runs(m_event.dates)) {
        const QString text = chipText(run);
        const int chipWidth = std::min(maxWidth, chip.horizontalAdvance(text) + 2 * kChipPadH);
        // With maxWidth 200 and chips 90 wide, the first two start at 0 and 96; a third at 192
        // would end at 282, so it opens a new row.
        if (x > 0 && x + chipWidth > maxWidth) {
            x = 0;
            y += chipHeight + kChipGap;
        }
        m_chips.append({text, QRect(x, y, chipWidth, chipHeight)});
        x += chipWidth + kChipGap;
        // x already includes the gap for a next chip, which the content's width leaves out: 186
        // for two chips of 90.
        width = std::max(width, x - kChipGap);
    }
    // y is still the top of the last chip row, so its height is added once more.
    m_hintTop = y + chipHeight + kSpace;
    const int hintWidth = hint.horizontalAdvance(chat_content_texts::kAddToCalendar.in(m_strings)) + 4 + kHintIcon;
    width = std::min(maxWidth, std::max(width, hintWidth + 1));
    m_width = width;
    return {width, m_hintTop + std::max(hint.height(), kHintIcon)};
}

void EventContent::paint(QPainter &painter, const QRect &rect) const {
    if (m_chips.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint origin = rect.topLeft();
    MaterialIcons::paint(painter, QRectF(origin.x(), origin.y(), kIcon, m_titleHeight), "event", kIcon,
                         QColor::fromRgba(kCyan));
    const QFont titleFont = contentFont(16, m_textScale, QFont::Bold);
    painter.setFont(titleFont);
    painter.setPen(m_textColor);
    const int titleLeft = origin.x() + kIcon + kIconGap;
    const int titleWidth = rect.right() + 1 - titleLeft;
    painter.drawText(QRect(titleLeft, origin.y(), titleWidth, m_titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, titleWidth));

    painter.setFont(contentFont(13, m_textScale, QFont::DemiBold));
    for (const Chip &chip : m_chips) {
        const QRect box = chip.rect.translated(origin);
        QPainterPath path;
        path.addRoundedRect(QRectF(box), kChipRadius, kChipRadius);
        painter.fillPath(path, withAlpha(QColor::fromRgba(kCyan), 0.2));
        painter.setPen(QColor::fromRgba(kLightCyan));
        painter.drawText(box, Qt::AlignCenter, chip.text);
    }

    const QFont hintFont = contentFont(11, m_textScale, QFont::Normal, true);
    const QFontMetrics hint(hintFont);
    const QString text = chat_content_texts::kAddToCalendar.in(m_strings);
    const QColor dim = withAlpha(m_textColor, 0.5);
    const int lineHeight = std::max(hint.height(), kHintIcon);
    // The hint is built from the right edge inwards: the icon, a gap of 4, then the text,
    // shortened if it would pass the left edge.
    const int iconLeft = rect.right() + 1 - kHintIcon;
    const int textWidth = std::min(hint.horizontalAdvance(text) + 1, iconLeft - 4 - rect.left());
    painter.setFont(hintFont);
    painter.setPen(dim);
    painter.drawText(QRect(iconLeft - 4 - textWidth, origin.y() + m_hintTop, textWidth, lineHeight),
                     Qt::AlignRight | Qt::AlignVCenter, hint.elidedText(text, Qt::ElideRight, textWidth));
    MaterialIcons::paint(painter, QRectF(iconLeft, origin.y() + m_hintTop, kHintIcon, lineHeight), "open_in_new",
                         kHintIcon, dim);
    painter.restore();
}

void EventContent::tap(QPoint, const BubbleActions &) const {
    if (m_event.dates.isEmpty() || !m_export) return;
    QList<QDateTime> dates = m_event.dates;
    // The receiver is promised ascending dates; a copy is sorted, as tap is const and the event
    // keeps its own order. Repeated days are passed on as they are.
    std::sort(dates.begin(), dates.end());
    m_export(m_event.title, dates);
}

} // namespace velorin
