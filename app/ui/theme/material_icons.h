#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string_view>

class QLabel;
class QPainter;
class QRectF;

namespace velorin {

// Material icons by their names ("delete", "volume_off", "archive"), drawn
// from the Material Icons font: the copy shipped beside the program
// ("data/fonts/MaterialIcons-Regular.ttf"), else the one the system has.
// Names are looked up in the font's codepoint table, so no ligature shaping is
// involved. A name the font lacks draws nothing and is logged once.
class MaterialIcons {
public:
    MaterialIcons() = delete;

    // Loads the font once; later calls return the first answer. Called at
    // start, and by every drawing call, so nothing depends on the order.
    static bool load();

    // The icon's character in the font, 0 when no icon has that name.
    static char32_t codepoint(std::string_view name);
    // The icon font, `pixelSize` px high (the icons fill that square).
    static QFont font(int pixelSize);
    // The icon as one character of `font()`, for a label that shows it.
    static QString text(std::string_view name);

    // Paints the icon as a `size` px square centred in `box`.
    static void paint(QPainter &painter, const QRectF &box, std::string_view name, qreal size, const QColor &color);
    // A square pixmap `size` logical pixels wide for a screen of `devicePixelRatio` (cached).
    static QPixmap pixmap(std::string_view name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
    // The pixmaps for ordinary and doubled screens.
    static QIcon icon(std::string_view name, int size, const QColor &color);
    // Makes `label` show the icon as text, sharp at any screen scale.
    static void showIn(QLabel &label, std::string_view name, int size, const QColor &color);
};

} // namespace velorin
