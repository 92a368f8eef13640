#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace velorin {

// The symbols of the main shell, its header and the sync views, by what
// they stand for; each is a Material icon.
class MainSymbols {
public:
    enum class Kind {
        forum,
        search,
        close,
        settings,
        magicWand,
        arrowDown,
        arrowUp,
        sync,
        syncProblem,
        checkCircle,
        check,
        send,
        download,
        error,
        media,
        back,
    };

    MainSymbols() = delete;

    // A square pixmap `size` logical pixels wide for a screen of `devicePixelRatio`.
    static QPixmap pixmap(Kind kind, int size, QColor color, qreal devicePixelRatio = 1.0);
    static QIcon icon(Kind kind, int size, QColor color);
};

} // namespace velorin
