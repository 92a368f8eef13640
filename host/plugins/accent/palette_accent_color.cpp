/*
 * Answers with the active highlight colour, read from the application palette at each call.
 */
#include "plugins/accent/palette_accent_color.h"

#include <QGuiApplication>
#include <QPalette>

namespace velorin::host {

QColor PaletteAccentColor::accentColor() const {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

} // namespace velorin::host
