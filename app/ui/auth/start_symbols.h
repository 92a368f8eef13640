#pragma once

#include <QColor>
#include <QPixmap>

namespace velorin {

// The symbols of the start screens, by what they stand for; each is a
// Material icon.
class StartSymbols {
public:
    enum class Kind { lock, fingerprint, chatBubble, qrCode, book, mail };

    StartSymbols() = delete;

    // A square pixmap `size` logical pixels wide for a screen of `devicePixelRatio`.
    static QPixmap pixmap(Kind kind, int size, QColor color, qreal devicePixelRatio = 1.0);
};

} // namespace velorin
