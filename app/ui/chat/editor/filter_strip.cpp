/*
 * Paints the row of filter thumbnails with their names and reports which one is clicked. Painting
 * and hit testing both walk editFilters() by index and place entries through entryRect(), so they
 * agree on where each one is. A click hands its index to onChosen and leaves the highlight alone;
 * that moves only when the owner calls setSelected().
 */
#include "ui/chat/editor/filter_strip.h"

#include "l10n/viewer_texts.h"
#include "ui/theme/theme_constants.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velorin {

namespace {

constexpr int kPadding = 8;
constexpr int kTop = 6;
constexpr int kNameGap = 4;
constexpr int kNameSize = 10;
constexpr qreal kRadius = 8;
constexpr qreal kBorder = 2;

} // namespace

FilterStrip::FilterStrip(AppLocalizations strings, QWidget *parent) : QWidget(parent), m_strings(std::move(strings)) {
    setObjectName(QStringLiteral("filterStrip"));
    setFixedHeight(kHeight);
    setMinimumWidth(sizeHint().width());
    setCursor(Qt::PointingHandCursor);
}

// There is one gap fewer than entries: five filters take 2 × 8 + 5 × 60 + 4 × 12 = 364 px.
QSize FilterStrip::sizeHint() const {
    const int count = int(editFilters().size());
    return {2 * kPadding + count * kThumbSide + (count - 1) * kGap, kHeight};
}

void FilterStrip::setThumbnails(QList<QImage> thumbnails) {
    m_thumbnails = std::move(thumbnails);
    update();
}

void FilterStrip::setSelected(const std::optional<ColorMatrix> &matrix) {
    m_selected = matrix;
    update();
}

// Entries start 72 px apart, so index 2 begins at 8 + 2 × 72 = 152. The gaps between them belong
// to no entry, and a click there chooses nothing.
QRect FilterStrip::entryRect(int index) const {
    return QRect(kPadding + index * (kThumbSide + kGap), 0, kThumbSide, kHeight);
}

void FilterStrip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QFont nameFont = font();
    nameFont.setPixelSize(kNameSize);
    painter.setFont(nameFont);
    const QList<FilterItem> &filters = editFilters();
    for (int i = 0; i < filters.size(); ++i) {
        const QRectF thumb(entryRect(i).left(), kTop, kThumbSide, kThumbSide);
        QPainterPath rounded;
        rounded.addRoundedRect(thumb, kRadius, kRadius);
        painter.fillPath(rounded, QColor::fromRgba(kPanelFill));
        if (i < m_thumbnails.size() && !m_thumbnails[i].isNull()) {
            painter.save();
            painter.setClipPath(rounded);
            painter.drawImage(thumb, m_thumbnails[i]);
            painter.restore();
        }
        if (listEquals(m_selected, filters[i].matrix)) {
            painter.setPen(QPen(QColor::fromRgba(kPrimaryColor), kBorder));
            painter.setBrush(Qt::NoBrush);
            // Pulled in by half the pen's width, the border stays inside the thumbnail instead of
            // straddling its edge.
            painter.drawRoundedRect(thumb.adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2), kRadius, kRadius);
        }
        const QString name = i == 0 ? viewer_texts::kOriginal.in(m_strings) : filters[i].name;
        painter.setPen(Qt::white);
        // Half a gap wider on either side, the boxes of neighbouring names meet without
        // overlapping.
        const QRectF nameBox(thumb.left() - kGap / 2.0, thumb.bottom() + kNameGap, kThumbSide + kGap, kNameSize + 6);
        painter.drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop, name);
    }
}

void FilterStrip::mouseReleaseEvent(QMouseEvent *event) {
    for (int i = 0; i < editFilters().size(); ++i) {
        if (!entryRect(i).contains(event->position().toPoint())) continue;
        if (onChosen) onChosen(i);
        return;
    }
}

} // namespace velorin
