/*
 * Builds the text lines of a call's summary and measures and paints them beside an icon. The
 * static methods choose the words, and layout and paint both call them again with the same fonts,
 * since nothing measured is kept between the two. Sizes, gaps and fonts therefore have to change
 * in both together, or the painted lines no longer fit the height layout reported.
 */
#include "ui/chat/content/call_summary.h"

#include "l10n/chat_content_texts.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QFontMetrics>
#include <QPainter>

namespace velorin {

namespace {

constexpr int kIcon = 18;
constexpr int kIconGap = 8;
constexpr QRgb kCyan = 0xFF00BCD4;

} // namespace

CallSummary::CallSummary(WireText::CallSummary summary, QDateTime time, bool isMine, QColor textColor,
                         double textScale, AppLocalizations strings)
    : m_summary(summary), m_time(std::move(time)), m_isMine(isMine), m_textColor(std::move(textColor)),
      m_textScale(textScale), m_strings(std::move(strings)) {}

// 59 gives "59s", 60 gives "1m 0s" and 3725 gives "62m 5s".
QString CallSummary::duration(qint64 seconds) {
    if (seconds < 60) return QString::number(seconds) + QLatin1Char('s');
    return QString::number(seconds / 60) + QStringLiteral("m ") + QString::number(seconds % 60) + QLatin1Char('s');
}

QString CallSummary::line(const WireText::CallSummary &summary, const QDateTime &time, const AppLocalizations &strings) {
    namespace t = chat_content_texts;
    if (summary.missed) return (summary.video ? t::kMissedVideoCall : t::kMissedCall).in(strings);
    const QString clock = time.toLocalTime().toString(QStringLiteral("HH:mm"));
    // The clock is joined without a space, so a space before it has to come from the translated
    // text.
    return (summary.video ? t::kVideoCallEnded : t::kCallEnded).in(strings) + clock;
}

std::optional<QString> CallSummary::durationLine(const WireText::CallSummary &summary, const AppLocalizations &strings) {
    if (summary.missed) return std::nullopt;
    return chat_content_texts::kDuration.in(strings) + duration(summary.seconds);
}

QString CallSummary::oneLine(const WireText::CallSummary &summary, const QDateTime &time,
                             const AppLocalizations &strings) {
    const QString head = line(summary, time, strings);
    // A missed call has no second line, so its head stands alone without the dot.
    if (const auto second = durationLine(summary, strings)) return head + QStringLiteral(" · ") + *second;
    return head;
}

QColor CallSummary::iconColor() const {
    // Missed is tested first, so it wins over the colour for own messages.
    if (m_summary.missed) return QColor::fromRgba(kErrorColor);
    return m_isMine ? m_textColor : QColor::fromRgba(kCyan);
}

QSize CallSummary::layout(int maxWidth) {
    const QFontMetrics head(contentFont(14, m_textScale, QFont::Bold));
    int width = kIcon + kIconGap + head.horizontalAdvance(line(m_summary, m_time, m_strings));
    int height = std::max(kIcon, head.height());
    if (const auto second = durationLine(m_summary, m_strings)) {
        const QFontMetrics small(contentFont(12, m_textScale));
        width = std::max(width, kIcon + kIconGap + small.horizontalAdvance(*second));
        height += 2 + small.height();
    }
    return {std::min(maxWidth, width + 1), height};
}

void CallSummary::paint(QPainter &painter, const QRect &rect) const {
    const QFont headFont = contentFont(14, m_textScale, QFont::Bold);
    const QFontMetrics head(headFont);
    const int lineHeight = std::max(kIcon, head.height());
    MaterialIcons::paint(painter, QRectF(rect.left(), rect.top() + (lineHeight - kIcon) / 2.0, kIcon, kIcon),
                         m_summary.video ? "videocam" : "call", kIcon, iconColor());
    const int textLeft = rect.left() + kIcon + kIconGap;
    // QRect::right() is the last pixel inside, so 1 is added to get the edge.
    const int textWidth = rect.right() + 1 - textLeft;
    painter.setFont(headFont);
    painter.setPen(m_summary.missed ? QColor::fromRgba(kErrorColor) : m_textColor);
    painter.drawText(QRect(textLeft, rect.top(), textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     head.elidedText(line(m_summary, m_time, m_strings), Qt::ElideRight, textWidth));
    if (const auto second = durationLine(m_summary, m_strings)) {
        const QFont smallFont = contentFont(12, m_textScale);
        painter.setFont(smallFont);
        painter.setPen(withAlpha(m_textColor, 0.7));
        painter.drawText(QRect(textLeft, rect.top() + lineHeight + 2, textWidth, QFontMetrics(smallFont).height()),
                         Qt::AlignLeft | Qt::AlignVCenter, *second);
    }
}

} // namespace velorin
