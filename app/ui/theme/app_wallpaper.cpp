/*
 * Keeps the fixed table of background presets and turns a chosen one into a brush. The table is
 * built once, on the first call of presets(), and lookups by id hand out references into that one
 * list. A solid preset paints its first colour, while a gradient is fitted to the rectangle the
 * caller passes.
 */
#include "ui/theme/app_wallpaper.h"

#include "l10n/app_localizations.h"

#include <QBrush>
#include <QLinearGradient>
#include <QRectF>

namespace velorin {

namespace {

QColor argb(QRgb value) {
    // fromRgba keeps the top byte as alpha, which the QColor(QRgb) constructor would ignore:
    // 0xFF001F3F gives alpha 255, red 0, green 31, blue 63.
    return QColor::fromRgba(value);
}

} // namespace

AppWallpaper::AppWallpaper(QString id, QString label, QString englishLabel, QList<QColor> colors, WallpaperType type)
    : m_id(std::move(id)), m_label(std::move(label)), m_englishLabel(std::move(englishLabel)),
      m_colors(std::move(colors)), m_type(type) {}

const QList<AppWallpaper> &AppWallpaper::presets() {
    // Initialised on the first call and never changed afterwards, so references into the list stay
    // valid until static destruction at exit.
    static const QList<AppWallpaper> kPresets = buildPresets();
    return kPresets;
}

const AppWallpaper &AppWallpaper::none() {
    // Relies on the "none" row standing first in the table of buildPresets(); a row put before it
    // would become the default.
    return presets().front();
}

const AppWallpaper &AppWallpaper::byId(const QString &id) {
    // Ids match exactly, case included, and the first match wins; an unknown id ends at the black
    // preset, so callers need no check.
    for (const AppWallpaper &preset : presets())
        if (preset.id() == id) return preset;
    return none();
}

QString AppWallpaper::label(const AppLocalizations &strings) const {
    // The English name goes first, the Czech one second.
    return strings.tr2(m_englishLabel, m_label);
}

QBrush AppWallpaper::buildDecoration(const QRectF &area) const {
    if (m_type == WallpaperType::solid) return QBrush(m_colors.front());
    // The end points are in the coordinates of `area`, so a brush built for one rectangle does not
    // fit it once it is moved or resized.
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    const qsizetype last = m_colors.size() - 1;
    // Dividing by the last index spreads the stops from 0 to 1: three colours land at 0, 0.5 and
    // 1. A single colour takes stop 0, which avoids dividing zero by zero.
    for (qsizetype i = 0; i <= last; ++i)
        gradient.setColorAt(last == 0 ? 0.0 : double(i) / double(last), m_colors[i]);
    return QBrush(gradient);
}

QList<AppWallpaper> AppWallpaper::buildPresets() {
    using T = WallpaperType;
    struct Row {
        const char *id;
        const char *czech;
        const char *english;
        QList<QRgb> colors;
        T type;
    };
    // Ids must stay unique, since both byId() and operator== go by the id alone.
    const Row rows[] = {
        {"none", "Černá (výchozí)", "Black (default)", {0xFF000000}, T::solid},
        {"solid_blue", "Námořnická modrá", "Navy blue", {0xFF001F3F}, T::solid},
        {"solid_green", "Lesní zelená", "Forest green", {0xFF1B5E20}, T::solid},
        {"solid_red", "Vínová", "Burgundy", {0xFF4A0E0E}, T::solid},
        {"solid_purple", "Temně fialová", "Deep purple", {0xFF2E003E}, T::solid},
        {"solid_gray", "Antracit", "Anthracite", {0xFF263238}, T::solid},
        {"solid_teal", "Tmavý tyrkys", "Dark teal", {0xFF004D40}, T::solid},
        {"solid_brown", "Kávová", "Coffee", {0xFF3E2723}, T::solid},
        {"solid_orange", "Rezavá", "Rust", {0xFFBF360C}, T::solid},
        {"solid_indigo", "Indigo", "Indigo", {0xFF1A237E}, T::solid},
        {"solid_cyan", "Tmavý kyan", "Dark cyan", {0xFF006064}, T::solid},
        {"solid_lime", "Olivová", "Olive", {0xFF33691E}, T::solid},
        {"solid_amber", "Jantarová", "Amber", {0xFF795548}, T::solid},
        {"solid_grey_blue", "Břidlice", "Slate", {0xFF37474F}, T::solid},
        {"grad_midnight", "Půlnoc", "Midnight", {0xFF021B79, 0xFF0575E6}, T::gradient},
        {"grad_ocean", "Oceán", "Ocean", {0xFF2193B0, 0xFF6DD5ED}, T::gradient},
        {"grad_forest", "Zahrada", "Garden", {0xFF11998E, 0xFF38EF7D}, T::gradient},
        {"grad_sunset", "Západ slunce", "Sunset", {0xFFEE0979, 0xFFFF6A00}, T::gradient},
        {"grad_purple", "Fialové nebe", "Purple sky", {0xFF6A11CB, 0xFF2575FC}, T::gradient},
        {"grad_fire", "Oheň", "Fire", {0xFFF12711, 0xFFF5AF19}, T::gradient},
        {"grad_nebula", "Mlhovina", "Nebula", {0xFF434343, 0xFF000000}, T::gradient},
        {"grad_emerald", "Smaragd", "Emerald", {0xFF02AAB0, 0xFF00CDAC}, T::gradient},
        {"grad_morning", "Ráno", "Morning", {0xFFFF5F6D, 0xFFFFC371}, T::gradient},
        {"grad_deep_sea", "Hlubina", "The deep", {0xFF2C3E50, 0xFF000000}, T::gradient},
        {"grad_aurora", "Polární záře", "Aurora", {0xFF000000, 0xFF11998E}, T::gradient},
        {"grad_galaxy", "Galaxie", "Galaxy", {0xFF0F0C29, 0xFF302B63, 0xFF24243E}, T::gradient},
        {"grad_candy", "Bonbón", "Candy", {0xFF8E2DE2, 0xFF4A00E0}, T::gradient},
        {"grad_gold", "Luxus", "Luxury", {0xFFD4AF37, 0xFF000000}, T::gradient},
        {"grad_noir", "Noir", "Noir", {0xFF141E30, 0xFF243B55}, T::gradient},
    };
    QList<AppWallpaper> presets;
    for (const Row &row : rows) {
        QList<QColor> colors;
        for (QRgb value : row.colors) colors.append(argb(value));
        // The names hold Czech letters outside ASCII, hence fromUtf8. `colors` is fresh for each
        // row, so it can be moved out.
        presets.append(AppWallpaper(QString::fromUtf8(row.id), QString::fromUtf8(row.czech),
                                    QString::fromUtf8(row.english), std::move(colors), row.type));
    }
    return presets;
}

} // namespace velorin
