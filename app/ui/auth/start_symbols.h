#pragma once

#include <QColor>
#include <QPixmap>

namespace velorin {

// The symbols of the start screens, drawn as vector shapes at any size (the
// program ships no icon font).
class StartSymbols {
public:
    enum class Kind { lock, fingerprint, chatBubble, qrCode, book, mail };

    StartSymbols() = delete;

    // A square pixmap `size` logical pixels wide for a screen of `devicePixelRatio`.
    static QPixmap pixmap(Kind kind, int size, QColor color, qreal devicePixelRatio = 1.0);
};

} // namespace velorin
