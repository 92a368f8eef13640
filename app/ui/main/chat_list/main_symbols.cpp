/*
 * Maps each symbol kind to the name of a Material icon and has MaterialIcons draw it. Both public
 * methods go through iconOf, so a new kind needs its enum value and one case there.
 */
#include "ui/main/chat_list/main_symbols.h"

#include "ui/theme/material_icons.h"

#include <string_view>

namespace velorin {

namespace {

std::string_view iconOf(MainSymbols::Kind kind) {
    using Kind = MainSymbols::Kind;
    // There is no default case, so compilers that check switches over enums can warn of a kind
    // without a name. The return below serves only values outside the enum.
    switch (kind) {
    case Kind::forum: return "forum";
    case Kind::search: return "search";
    case Kind::close: return "close";
    case Kind::settings: return "settings";
    case Kind::magicWand: return "auto_fix_high";
    case Kind::arrowDown: return "arrow_downward";
    case Kind::arrowUp: return "arrow_upward";
    case Kind::sync: return "sync";
    case Kind::syncProblem: return "sync_problem";
    case Kind::checkCircle: return "check_circle";
    case Kind::check: return "check";
    case Kind::send: return "send";
    case Kind::download: return "download";
    case Kind::error: return "error_outline";
    case Kind::media: return "perm_media";
    case Kind::back: return "arrow_back";
    }
    return {};
}

} // namespace

QPixmap MainSymbols::pixmap(Kind kind, int size, QColor color, qreal devicePixelRatio) {
    return MaterialIcons::pixmap(iconOf(kind), size, color, devicePixelRatio);
}

QIcon MainSymbols::icon(Kind kind, int size, QColor color) {
    return MaterialIcons::icon(iconOf(kind), size, color);
}

} // namespace velorin
