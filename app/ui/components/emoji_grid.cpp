/*
 * Draws a list of emojis straight onto one widget instead of making a child for each cell.
 * Everything follows from the width: it gives the cell size, which gives the height, the painted
 * positions and the cell under a tap. Painting and hit testing must keep using the same
 * arithmetic, or taps would report a neighbour.
 */
#include "ui/components/emoji_grid.h"

#include "ui/theme/emoji_text.h"
#include "ui/theme/typography.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace velorin {

namespace {
constexpr int kHintCellSize = 40;
} // namespace

EmojiGrid::EmojiGrid(int columns, double emojiPx, QWidget *parent)
    : QWidget(parent), m_columns(columns), m_emojiPx(emojiPx) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    // Its presses are its own: one reaching a dialog's scrim would close it.
    setAttribute(Qt::WA_NoMousePropagation);
}

void EmojiGrid::setEmojis(QStringList emojis) {
    m_emojis = std::move(emojis);
    // The number of rows may have changed, so the layout has to ask for the height again. A new
    // text scale needs only a repaint, because cells do not depend on it.
    updateGeometry();
    update();
}

void EmojiGrid::setTextScale(double scale) {
    m_textScale = scale;
    update();
}

double EmojiGrid::cellSize(int width) const {
    return double(width) / m_columns;
}

QRect EmojiGrid::cellRect(int index) const {
    const double cell = cellSize(width());
    // Rounded outwards to whole pixels, so neighbouring rectangles may overlap by a pixel when the
    // width does not divide evenly.
    return QRectF((index % m_columns) * cell, (index / m_columns) * cell, cell, cell).toAlignedRect();
}

int EmojiGrid::heightForWidth(int width) const {
    // Rounds up to whole rows: 17 emojis in 8 columns make (17 + 7) / 8 = 3, and an empty list
    // makes 0.
    const auto rows = (m_emojis.size() + m_columns - 1) / m_columns;
    return int(std::ceil(rows * cellSize(width)));
}

QSize EmojiGrid::sizeHint() const {
    const int width = m_columns * kHintCellSize;
    return {width, heightForWidth(width)};
}

void EmojiGrid::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.setFont(emoji_text::colorFont(font(), Typography::pixelSizeAt(m_emojiPx, m_textScale)));
    const double cell = cellSize(width());
    if (cell <= 0) return;
    // Only the rows in view are drawn: a long list scrolls cheaply.
    const int firstRow = int(event->rect().top() / cell);
    const int lastRow = int(event->rect().bottom() / cell);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const qsizetype index = qsizetype(row) * m_columns + column;
            if (index >= m_emojis.size()) return;
            painter.drawText(QRectF(column * cell, row * cell, cell, cell), Qt::AlignCenter, m_emojis.at(index));
        }
    }
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent *event) {
    const double cell = cellSize(width());
    if (cell <= 0 || !rect().contains(event->position().toPoint())) return;
    const int column = int(event->position().x() / cell);
    const int row = int(event->position().y() / cell);
    const qsizetype index = qsizetype(row) * m_columns + column;
    // The column check keeps a tap at the right edge from wrapping to the next row; the index
    // check ignores empty cells after the last emoji.
    if (column < m_columns && index < m_emojis.size()) Q_EMIT emojiTapped(m_emojis.at(index));
}

} // namespace velorin
