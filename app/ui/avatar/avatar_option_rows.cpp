/*
 * Two editor rows that each let the user pick one value of an avatar: colour discs that wrap over
 * several lines, and a single line of tiles showing the whole avatar. Both keep their own copy of
 * the configuration, find the current choice in it through the access functions and, on a mouse
 * release, replace it with what `write` returns, repaint and emit `changed`. `setConfig` replaces
 * the copy without emitting, so an owner may pass a changed configuration back in without a signal
 * loop. The option tables are held by reference and must outlive the widgets.
 */
#include "ui/avatar/avatar_option_rows.h"

#include "ui/avatar/avatar_pixmap_cache.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

namespace velorin {

namespace {

constexpr double kLabelPx = 10;
constexpr int kRingGap = 3;
constexpr QRgb kFaintRing = 0x33FFFFFF;

} // namespace

AvatarColorSwatches::AvatarColorSwatches(const AvatarColors &colors, AvatarFieldAccess access, QWidget *parent)
    : QWidget(parent), m_colors(colors), m_access(std::move(access)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
}

void AvatarColorSwatches::setConfig(const AvatarConfig &config) {
    m_config = config;
    update();
}

int AvatarColorSwatches::perLine(int width) const {
    // The last swatch of a line needs no gap after it, so one gap is added before dividing: 300 px
    // gives 308 / 44 = 7. The floor of 1 keeps the callers from dividing by zero when the widget
    // is narrower than a swatch.
    return std::max(1, (width + kGap) / (kSwatch + kGap));
}

int AvatarColorSwatches::heightForWidth(int width) const {
    // Rounds up to whole lines: 10 colours at 7 a line give 16 / 7 = 2.
    const int lines = (int(m_colors.size()) + perLine(width) - 1) / perLine(width);
    // Two lines need 2 * 36 + 8 + 2 = 82 px; the extra 2 px match the 1 px offset in `centreOf`,
    // which leaves a pixel free above and below.
    return lines * kSwatch + (lines - 1) * kGap + 2;
}

QSize AvatarColorSwatches::sizeHint() const {
    // Asks for eight swatches a line: at 352 px `perLine` gives 360 / 44 = 8.
    return {8 * (kSwatch + kGap), heightForWidth(8 * (kSwatch + kGap))};
}

QPoint AvatarColorSwatches::centreOf(int index) const {
    const int n = perLine(width());
    return {(index % n) * (kSwatch + kGap) + kSwatch / 2 + 1, (index / n) * (kSwatch + kGap) + kSwatch / 2 + 1};
}

int AvatarColorSwatches::indexAt(QPoint point) const {
    for (int i = 0; i < int(m_colors.size()); ++i) {
        const QPoint d = point - centreOf(i);
        // Compares squared distances, so only the disc itself counts as a hit; the gaps and the
        // corners between discs give -1.
        if (d.x() * d.x() + d.y() * d.y() <= (kSwatch / 2) * (kSwatch / 2)) return i;
    }
    return -1;
}

void AvatarColorSwatches::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString current = m_access.read(m_config);
    for (int i = 0; i < int(m_colors.size()); ++i) {
        const QPointF centre = centreOf(i);
        const bool selected = m_colors[i].id == current;
        // Disc and ring together stay within the 18 px radius: a selected swatch has a 15 px disc
        // and a 3 px pen centred at 16.5, covering 15 to 18.
        const double ring = selected ? 3 : 1;
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colors[i].color());
        painter.drawEllipse(centre, kSwatch / 2.0 - ring, kSwatch / 2.0 - ring);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgba(selected ? 0xFFFFFFFF : kFaintRing), ring));
        painter.drawEllipse(centre, kSwatch / 2.0 - ring / 2, kSwatch / 2.0 - ring / 2);
    }
}

void AvatarColorSwatches::mouseReleaseEvent(QMouseEvent *event) {
    const int index = indexAt(event->position().toPoint());
    // A release in a gap keeps the choice and emits nothing.
    if (index < 0) return;
    m_config = m_access.write(m_config, m_colors[index].id);
    update();
    Q_EMIT changed(m_config);
}

bool AvatarColorSwatches::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = indexAt(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(), m_colors[index].label, this);
        else
            QToolTip::hideText();
        // Handled even where no swatch lies under the pointer, so the base class does not act on
        // the tooltip request as well.
        return true;
    }
    return QWidget::event(event);
}

AvatarShapeStrip::AvatarShapeStrip(const AvatarParts &parts, AvatarFieldAccess access, double textScale,
                                   QWidget *parent)
    : QWidget(parent), m_parts(parts), m_access(std::move(access)), m_textScale(textScale) {
    // As wide as all its tiles together, so 10 parts make 620 px.
    setFixedSize(int(m_parts.size()) * kTileWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
}

void AvatarShapeStrip::setConfig(const AvatarConfig &config) {
    m_config = config;
    update();
}

QPoint AvatarShapeStrip::centreOf(int index) const {
    return {index * kTileWidth + kTileWidth / 2, kRingGap + 3 + kBadge / 2};
}

void AvatarShapeStrip::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(Typography::pixelSizeAt(kLabelPx, m_textScale));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString current = m_access.read(m_config);
    // Tiles touched by the exposed rectangle: 130 to 300 px gives tiles 2 to 4. The clamps keep
    // both ends inside the table.
    const int first = std::max(0, event->rect().left() / kTileWidth);
    const int last = std::min(int(m_parts.size()) - 1, event->rect().right() / kTileWidth);
    auto &cache = AvatarPixmapCache::shared();
    for (int i = first; i <= last; ++i) {
        const AvatarPart &part = m_parts[i];
        const bool selected = part.id == current;
        const QPoint centre = centreOf(i);
        // Each tile previews the working configuration with just this part exchanged, so a change
        // to another field gives the tiles new cache keys too.
        const AvatarConfig option = m_access.write(m_config, part.id);
        const QImage badge = cache.pixmap(option, option.encode(), nullptr, true, kBadge, devicePixelRatioF());
        painter.drawImage(centre - QPoint(kBadge / 2, kBadge / 2), badge);
        const double ring = selected ? 3 : 1;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgba(selected ? kLightBlue : kFaintRing), ring));
        // The selected ring is 3 px wide at radius 27.5 and so begins right at the badge's edge
        // (26); the others are 1 px at 29.5, which leaves a 3 px gap.
        const double radius = kBadge / 2.0 + kRingGap - ring / 2 + (selected ? 0 : 1);
        painter.drawEllipse(QPointF(centre), radius, radius);
        painter.setPen(QColor::fromRgba(selected ? kLightBlue : kNoteText));
        const QRect label(i * kTileWidth, kHeight - metrics.height() - 2, kTileWidth, metrics.height());
        painter.drawText(label, Qt::AlignCenter, metrics.elidedText(part.label, Qt::ElideRight, kTileWidth - 2));
    }
}

void AvatarShapeStrip::mouseReleaseEvent(QMouseEvent *event) {
    const int index = int(event->position().x()) / kTileWidth;
    // The division truncates towards zero, so x = -5 would give tile 0; the rectangle test is what
    // rejects a release left of the strip.
    if (!rect().contains(event->position().toPoint()) || index < 0 || index >= int(m_parts.size())) return;
    m_config = m_access.write(m_config, m_parts[index].id);
    update();
    Q_EMIT changed(m_config);
}

} // namespace velorin
