/*
 * Finds an icon font, maps icon names to its characters and draws them directly, into cached
 * pixmaps or as label text. The font search runs once, and its result is shared by all that
 * follows. Names go through a binary search of the codepoint table, and the character found is
 * then drawn like ordinary text in the icon font.
 */
#include "ui/theme/material_icons.h"

#include "core/utils/log.h"
#include "ui/theme/theme_constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QRectF>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace velorin {

namespace {

struct Codepoint {
    std::string_view name;
    char32_t code;
};

// Entries must be sorted by name in std::string_view order, because codepoint() searches by halves
// and could miss one out of place.
constexpr Codepoint kCodepoints[] = {
#include "material_icon_codepoints.inc"
};

constexpr auto kFontFile = "MaterialIcons-Regular.ttf";
constexpr auto kSystemFontDir = "/usr/share/fonts/truetype/material-design-icons-iconfont";

// The first candidate that exists and yields a font family wins. A file Qt cannot load gives an
// empty family list, so the loop moves on to the next path.
QString loadFamily() {
    const QStringList candidates = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/fonts/") + kFontFile),
        QDir(QString::fromLatin1(kSystemFontDir)).filePath(QString::fromLatin1(kFontFile)),
    };
    for (const QString &path : candidates) {
        if (!QFile::exists(path)) continue;
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) return families.first();
    }
    logTagged("[MaterialIcons]") << "no icon font found; looked for" << candidates;
    return {};
}

const QString &family() {
    // An empty result is kept too: after a failed search neither the files nor the log line are
    // tried again.
    static const QString loaded = loadFamily();
    return loaded;
}

void reportUnknown(std::string_view name) {
    static QSet<QString> reported;
    const QString text = QString::fromLatin1(name.data(), qsizetype(name.size()));
    if (reported.contains(text)) return;
    reported.insert(text);
    logTagged("[MaterialIcons]") << "no icon named" << text;
}

} // namespace

bool MaterialIcons::load() {
    return !family().isEmpty();
}

char32_t MaterialIcons::codepoint(std::string_view name) {
    // lower_bound gives the first entry not less than `name`, which for an unknown name is its
    // next neighbour or the end; hence both checks below.
    const auto *found = std::lower_bound(std::begin(kCodepoints), std::end(kCodepoints), name,
                                         [](const Codepoint &entry, std::string_view key) { return entry.name < key; });
    if (found == std::end(kCodepoints) || found->name != name) return 0;
    return found->code;
}

QFont MaterialIcons::font(int pixelSize) {
    QFont font(family());
    // Qt accepts only pixel sizes above zero, so smaller requests become 1.
    font.setPixelSize(std::max(1, pixelSize));
    // A missing glyph must stay missing, not come from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QString MaterialIcons::text(std::string_view name) {
    const char32_t code = codepoint(name);
    if (code == 0) {
        reportUnknown(name);
        return {};
    }
    return QString::fromUcs4(&code, 1);
}

void MaterialIcons::paint(QPainter &painter, const QRectF &box, std::string_view name, qreal size,
                          const QColor &color) {
    const QString glyph = text(name);
    // The name is looked up first, so an unknown one is logged even without a font. With no icon
    // font, drawing would show the character in some other family.
    if (glyph.isEmpty() || !load()) return;
    const QFont iconFont = font(qRound(size));
    const QFontMetricsF metrics(iconFont);
    // The icons fill the em square above the baseline: centre that square.
    const qreal left = box.center().x() - metrics.horizontalAdvance(glyph) / 2;
    // Centres the span from ascent to descent: with ascent 20, descent 4 and a centre at 24, the
    // baseline is 32 and the span runs from 12 to 36.
    const qreal baseline = box.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(iconFont);
    painter.setPen(color);
    painter.drawText(QPointF(left, baseline), glyph);
    painter.restore();
}

QPixmap MaterialIcons::pixmap(std::string_view name, int size, const QColor &color, qreal devicePixelRatio) {
    // The key holds every input that changes the pixels, with the colour in hex including its
    // alpha.
    const QString key = QStringLiteral("velorin-material:%1:%2:%3:%4")
                            .arg(QString::fromLatin1(name.data(), qsizetype(name.size())))
                            .arg(size)
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // A size of 24 at ratio 2 allocates 48 by 48 device pixels; setting the ratio before painting
    // lets paint() keep working in logical units from 0 to 24.
    pixmap = QPixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents. An unknown name leaves it fully transparent, and it is
    // cached like any other.
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the cache.
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, size, size), name, size, color);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon MaterialIcons::icon(std::string_view name, int size, const QColor &color) {
    QIcon icon;
    // Both pixmaps have the same logical size, and QIcon picks between them by the screen's ratio.
    icon.addPixmap(pixmap(name, size, color, 1.0));
    icon.addPixmap(pixmap(name, size, color, 2.0));
    return icon;
}

void MaterialIcons::showIn(QLabel &label, std::string_view name, int size, const QColor &color) {
    // Font and text belong together: the character stands for the icon only in the icon font. An
    // unknown name leaves the label empty.
    label.setFont(font(size));
    label.setText(text(name));
    label.setAlignment(Qt::AlignCenter);
    // The theme colours labels through its style sheet, which a palette cannot override.
    label.setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color.rgba())));
}

} // namespace velorin
