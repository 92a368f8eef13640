#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;

namespace velorin {

// Draws one symbol in `color` into a 24 × 24 box.
using SymbolDrawing = void (*)(QPainter &painter, QColor color);

// Symbols drawn as vector shapes at any size: the program ships no icon font,
// so every set of symbols paints through here.
class VectorSymbol {
public:
    VectorSymbol() = delete;

    // A square pixmap `size` logical pixels wide for a screen of `devicePixelRatio`.
    static QPixmap pixmap(SymbolDrawing drawing, int size, QColor color, qreal devicePixelRatio);
    // The pixmaps for ordinary and doubled screens.
    static QIcon icon(SymbolDrawing drawing, int size, QColor color);
    // The round-ended, unfilled pen that outlined symbols draw with.
    static void outline(QPainter &painter, QColor color, qreal width);
};

} // namespace velorin
