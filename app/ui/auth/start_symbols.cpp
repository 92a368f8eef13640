/*
 * Maps each start-screen symbol to its Material icon name and has MaterialIcons draw it at the
 * asked size, colour and pixel ratio.
 */
#include "ui/auth/start_symbols.h"

#include "ui/theme/material_icons.h"

#include <string_view>

namespace velorin {

namespace {

std::string_view iconOf(StartSymbols::Kind kind) {
    using Kind = StartSymbols::Kind;
    switch (kind) {
    case Kind::lock: return "lock";
    case Kind::fingerprint: return "fingerprint";
    case Kind::chatBubble: return "chat_bubble";
    case Kind::qrCode: return "qr_code_2";
    case Kind::book: return "menu_book";
    case Kind::mail: return "mail";
    }
    // Reached only by a value outside the enum, as each named kind returns above.
    return {};
}

} // namespace

QPixmap StartSymbols::pixmap(Kind kind, int size, QColor color, qreal devicePixelRatio) {
    return MaterialIcons::pixmap(iconOf(kind), size, color, devicePixelRatio);
}

} // namespace velorin
