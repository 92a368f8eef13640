/*
 * Draws a shared location inside a bubble: a map picture on top, then a title row, an address line
 * and a hint row. `layout` measures the three text rows with the current text scale and keeps
 * their heights in members; `paint` steps down by those same heights, so `layout` has to run
 * first, since until then they are 0. `paintMap` asks the shared image store about the address
 * built by `mapUrl` and draws the picture, an icon or an arc depending on its state. `tap` hands a
 * separately built web page address to the `openUrl` callback.
 */
#include "ui/chat/content/location_content.h"

#include "core/utils/real_text.h"
#include "l10n/chat_content_texts.h"
#include "ui/chat/content/content_images.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/shown_text.h"
#include "ui/theme/theme_constants.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace velorin {

namespace {

constexpr int kWidth = 260;
constexpr int kRadius = 12;
constexpr int kSpace = 8;
constexpr int kIcon = 20;
constexpr int kHintIcon = 12;
constexpr QRgb kGreenAccent = 0xFF69F0AE;

// The fallback is a function-local static because a reference is returned: a temporary would be
// gone before the caller used it. With services, the reference is valid only as long as they live.
const AppLocalizations &stringsOf(const std::shared_ptr<const MessageContentServices> &services) {
    static const AppLocalizations english = AppLocalizationsEn();
    return services ? services->strings : english;
}

} // namespace

LocationContent::LocationContent(LocationData location, QColor textColor, double textScale,
                                 std::shared_ptr<const MessageContentServices> services)
    : m_location(std::move(location)), m_textColor(std::move(textColor)), m_textScale(textScale),
      m_services(std::move(services)) {}

QString LocationContent::coordinate(double value) {
    return positionalRealText(value);
}

// Longitude comes first here, the reverse of `mapsPageUrl`. Latitude 50.08 and longitude 14.0 give
// the point "14.0,50.08", used once for the centre and once for the marker, so the marker sits in
// the middle.
QString LocationContent::mapUrl(const QString &staticMapBase, const LocationData &location) {
    const QString point = coordinate(location.lng) + QLatin1Char(',') + coordinate(location.lat);
    return staticMapBase + QStringLiteral("/1.x/?ll=") + point +
           QStringLiteral("&z=15&l=map&pt=") + point + QStringLiteral(",pm2rdm&size=450,250");
}

// Latitude comes first here: the same point reads "50.08,14.0". Swapping the order would open
// another place without any error.
QUrl LocationContent::mapsPageUrl(const QString &mapsHost, const LocationData &location) {
    return QUrl(QStringLiteral("https://") + mapsHost + QStringLiteral("/maps/search/?api=1&query=") +
                coordinate(location.lat) + QLatin1Char(',') + coordinate(location.lng));
}

// An address that is present but empty counts as absent. The fallback has a fixed six decimals, so
// 50.08 and 14.0 show as "50.080000, 14.000000".
QString LocationContent::addressLine(const LocationData &location) {
    if (location.addr && !location.addr->isEmpty()) return shown_text::oneLinePrefix(*location.addr);
    return QString::number(location.lat, 'f', 6) + QStringLiteral(", ") + QString::number(location.lng, 'f', 6);
}

// The sum must mirror the steps of `paint`: 140 map, 8 space, title, 2, line, 4, hint. With rows
// of 20, 16 and 14 px that makes 204. The title and hint rows are never lower than their icons,
// even at a small text scale.
QSize LocationContent::layout(int maxWidth) {
    m_titleHeight = std::max(kIcon, QFontMetrics(contentFont(15, m_textScale, QFont::Bold)).height());
    m_lineHeight = QFontMetrics(contentFont(13, m_textScale)).height();
    m_hintHeight = std::max(kHintIcon, QFontMetrics(contentFont(11, m_textScale, QFont::Normal, true)).height());
    const int height = kMapHeight + kSpace + m_titleHeight + 2 + m_lineHeight + 4 + m_hintHeight;
    return {std::min(maxWidth, kWidth), height};
}

void LocationContent::paintMap(QPainter &painter, const QRect &box) const {
    QPainterPath shape;
    // The rectangle covers everything from 12 px down, which squares the two lower corners and
    // leaves only the upper ones round. The two figures overlap, and the default odd-even rule
    // would cut the overlap out as a hole.
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(QRectF(box), kRadius, kRadius);
    shape.addRect(QRectF(box.left(), box.top() + kRadius, box.width(), box.height() - kRadius));
    const QString url = m_services ? mapUrl(m_services->staticMapBase, m_location) : QString();
    // Without services or an image store the state is `failed`, so the icon is drawn instead of an
    // arc that would wait for nothing.
    const auto state = m_services && m_services->images ? m_services->images->state(url) : ContentImages::State::failed;
    if (state == ContentImages::State::ready) {
        const QImage image = m_services->images->image(url);
        // The picture fills the box and the excess is cut equally on both sides. For a 450 × 250
        // picture in a 260 × 140 box, `cover` is 260 × 144, so the source is the full 450 wide and
        // about 243 high, starting about 3.5 down.
        const QSize cover = image.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF source((image.width() - box.width() * double(image.width()) / cover.width()) / 2,
                            (image.height() - box.height() * double(image.height()) / cover.height()) / 2,
                            box.width() * double(image.width()) / cover.width(),
                            box.height() * double(image.height()) / cover.height());
        painter.save();
        painter.setClipPath(shape);
        painter.drawImage(QRectF(box), image, source);
        painter.restore();
        return;
    }
    painter.fillPath(shape, withAlpha(Qt::white, 0.05));
    if (state == ContentImages::State::failed) {
        MaterialIcons::paint(painter, QRectF(box), "map", 48, withAlpha(Qt::white, 0.24));
        return;
    }
    // Neither ready nor failed: a three-quarter ring. Qt counts arc angles in sixteenths of a
    // degree, hence the factor 16; it starts at the top and runs counterclockwise.
    painter.setPen(QPen(withAlpha(Qt::white, 0.5), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(box.center().x() - 10, box.center().y() - 10, 20, 20), 90 * 16, 270 * 16);
}

void LocationContent::paint(QPainter &painter, const QRect &rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &strings = stringsOf(m_services);
    paintMap(painter, QRect(rect.left(), rect.top(), rect.width(), kMapHeight));
    int y = rect.top() + kMapHeight + kSpace;
    MaterialIcons::paint(painter, QRectF(rect.left(), y, kIcon, m_titleHeight), "location_on", kIcon,
                         QColor::fromRgba(kGreenAccent));
    painter.setFont(contentFont(15, m_textScale, QFont::Bold));
    painter.setPen(m_textColor);
    painter.drawText(QRect(rect.left() + kIcon + 6, y, rect.width() - kIcon - 6, m_titleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, chat_content_texts::kSharedLocation.in(strings));
    y += m_titleHeight + 2;
    const QFont lineFont = contentFont(13, m_textScale);
    painter.setFont(lineFont);
    painter.setPen(withAlpha(m_textColor, 0.7));
    painter.drawText(QRect(rect.left(), y, rect.width(), m_lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(lineFont).elidedText(addressLine(m_location), Qt::ElideRight, rect.width()));
    y += m_lineHeight + 4;
    const QFont hintFont = contentFont(11, m_textScale, QFont::Normal, true);
    const QString hint = chat_content_texts::kOpenInMaps.in(strings);
    // `QRect::right()` is the last pixel inside, so 1 is added to get the edge. In a rect from 0
    // with width 260, the icon starts at 248 and the hint ends at 244.
    const int iconLeft = rect.right() + 1 - kHintIcon;
    // The cap keeps the hint's box from starting left of the content when a translation or a large
    // text scale makes it long.
    const int textWidth = std::min(QFontMetrics(hintFont).horizontalAdvance(hint) + 1, iconLeft - 4 - rect.left());
    const QColor dim = withAlpha(m_textColor, 0.5);
    painter.setFont(hintFont);
    painter.setPen(dim);
    painter.drawText(QRect(iconLeft - 4 - textWidth, y, textWidth, m_hintHeight), Qt::AlignRight | Qt::AlignVCenter,
                     hint);
    MaterialIcons::paint(painter, QRectF(iconLeft, y, kHintIcon, m_hintHeight), "open_in_new", kHintIcon, dim);
    painter.restore();
}

// The position is ignored: the whole content is one target. Without an `openUrl` callback the tap
// does nothing.
void LocationContent::tap(QPoint, const BubbleActions &) const {
    if (m_services && m_services->openUrl) m_services->openUrl(mapsPageUrl(m_services->mapsHost, m_location));
}

} // namespace velorin
