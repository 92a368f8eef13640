/*
 * Draws the recording row and holds its two buttons. setProgress() stores the latest time and
 * levels and asks for a repaint; paintEvent() then draws the dot, the time and the bars in the gap
 * between the buttons. barArea() measures that gap from the buttons' current geometry, and
 * barRects() turns levels into rectangles without touching the widget.
 */
#include "ui/chat/input/recording_row.h"

#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>

namespace velorin {

namespace {

constexpr int kButtonSize = 40;
constexpr int kIconSize = 24;
constexpr int kGap = 8;
constexpr QRgb kRecordingRed = 0xFFF44336;

QPushButton *iconButton(QWidget *parent, const char *icon, const QColor &color, std::function<void()> onTap) {
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    // An icon alone, on the row's own background.
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setIcon(MaterialIcons::icon(icon, kIconSize, color));
    // With the button as context, the connection and the callback it holds go away together with
    // the button.
    QObject::connect(button, &QPushButton::clicked, button, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
    return button;
}

} // namespace

RecordingRow::RecordingRow(Typography &typography, std::function<void()> onCancel, std::function<void()> onSend,
                           QWidget *parent)
    : QWidget(parent), m_elapsed(QStringLiteral("00:00")),
      m_delete(iconButton(this, "delete_outline", Qt::gray, std::move(onCancel))),
      m_send(iconButton(this, "send", QColor::fromRgba(kPrimaryColor), std::move(onSend))) {
    setFixedHeight(kHeight);
    typography.apply(this, Typography::kBodyLarge);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    row->addWidget(m_delete);
    row->addStretch(1);
    row->addWidget(m_send);
}

void RecordingRow::setProgress(QString elapsed, QList<double> levels) {
    m_elapsed = std::move(elapsed);
    m_levels = std::move(levels);
    // update() only schedules a paint, so several calls in quick succession may end in a single
    // one.
    update();
}

// With 30 levels and an area ending at x = 300, a step is 3 + 2 × 1 = 5, so the 24 bars start at
// 300 - 120 = 180. The loop begins at index 6; its bar covers 181 to 184 and the newest 296 to
// 299. A level of 0.5 is 16 high. Fewer levels leave the left side free, and an empty list gives
// no rectangles.
QList<QRectF> RecordingRow::barRects(const QList<double> &levels, const QRectF &area) {
    const qsizetype count = std::min<qsizetype>(levels.size(), kShownBars);
    const double step = kBarWidth + 2 * kBarSpace;
    QList<QRectF> rects;
    rects.reserve(count);
    double left = area.right() - count * step;
    for (qsizetype i = levels.size() - count; i < levels.size(); ++i) {
        const double height = levels[i] * kBarScale;
        rects.append(QRectF(left + kBarSpace, area.center().y() - height / 2, kBarWidth, height));
        left += step;
    }
    return rects;
}

QRectF RecordingRow::barArea() const {
    const QFontMetrics metrics(font());
    // QRect::right() is one less than the true edge, hence the + 1. A delete button from 4 to 44
    // puts the dot at 52 and the time at 70. The width of a fixed "00:00" is used, not that of
    // m_elapsed, so the bars do not shift as the digits change.
    const double left = m_delete->geometry().right() + 1 + kGap + kDot + kGap +
                        metrics.horizontalAdvance(QStringLiteral("00:00")) + kGap;
    const double right = m_send->geometry().left() - kGap;
    // A row too narrow for its contents gives a width of 0 rather than a negative one.
    return QRectF(left, 0, std::max(0.0, right - left), height());
}

void RecordingRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor red = QColor::fromRgba(kRecordingRed);
    const double dotLeft = m_delete->geometry().right() + 1 + kGap;
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    painter.drawEllipse(QRectF(dotLeft, (height() - kDot) / 2.0, kDot, kDot));

    painter.setFont(font());
    painter.setPen(Qt::white);
    const QRectF area = barArea();
    const double timeLeft = dotLeft + kDot + kGap;
    painter.drawText(QRectF(timeLeft, 0, area.left() - timeLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, m_elapsed);

    // The white pen of the time text would otherwise outline each bar.
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    // Bars are placed from the right edge, so in an area narrower than 120 the oldest would run
    // into the time; the clip cuts them off.
    painter.setClipRect(area);
    for (const QRectF &bar : barRects(m_levels, area)) painter.drawRoundedRect(bar, kBarWidth / 2, kBarWidth / 2);
}

} // namespace velorin
