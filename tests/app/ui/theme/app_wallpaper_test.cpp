/*
 * Checks the wallpaper presets and the brushes made from them. A table fixes the order, ids, names
 * in two languages, colours and type of the whole list. The other tests look presets up by id and
 * inspect the brush built for a given rectangle, both for plain black and for a gradient of three
 * colours.
 */
#include "l10n/app_localizations.h"
#include "ui/theme/app_wallpaper.h"

#include <QBrush>
#include <QLinearGradient>
#include <QRectF>
#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(AppWallpaper, PresetsInDisplayOrderWithTheirNamesAndColours) {
    struct Row {
        const char *id;
        const char *czech;
        const char *english;
        // One colour for a solid preset, two or three for a gradient, in the order they are
        // painted.
        QList<QRgb> colors;
    };
    // Rows are matched to presets by index, so a preset added or moved in the list needs the same
    // change at the same place here.
    const Row expected[] = {
        {"none", "Černá (výchozí)", "Black (default)", {0xFF000000}},
        {"solid_blue", "Námořnická modrá", "Navy blue", {0xFF001F3F}},
        {"solid_green", "Lesní zelená", "Forest green", {0xFF1B5E20}},
        {"solid_red", "Vínová", "Burgundy", {0xFF4A0E0E}},
        {"solid_purple", "Temně fialová", "Deep purple", {0xFF2E003E}},
        {"solid_gray", "Antracit", "Anthracite", {0xFF263238}},
        {"solid_teal", "Tmavý tyrkys", "Dark teal", {0xFF004D40}},
        {"solid_brown", "Kávová", "Coffee", {0xFF3E2723}},
        {"solid_orange", "Rezavá", "Rust", {0xFFBF360C}},
        {"solid_indigo", "Indigo", "Indigo", {0xFF1A237E}},
        {"solid_cyan", "Tmavý kyan", "Dark cyan", {0xFF006064}},
        {"solid_lime", "Olivová", "Olive", {0xFF33691E}},
        {"solid_amber", "Jantarová", "Amber", {0xFF795548}},
        {"solid_grey_blue", "Břidlice", "Slate", {0xFF37474F}},
        {"grad_midnight", "Půlnoc", "Midnight", {0xFF021B79, 0xFF0575E6}},
        {"grad_ocean", "Oceán", "Ocean", {0xFF2193B0, 0xFF6DD5ED}},
        {"grad_forest", "Zahrada", "Garden", {0xFF11998E, 0xFF38EF7D}},
        {"grad_sunset", "Západ slunce", "Sunset", {0xFFEE0979, 0xFFFF6A00}},
        {"grad_purple", "Fialové nebe", "Purple sky", {0xFF6A11CB, 0xFF2575FC}},
        {"grad_fire", "Oheň", "Fire", {0xFFF12711, 0xFFF5AF19}},
        {"grad_nebula", "Mlhovina", "Nebula", {0xFF434343, 0xFF000000}},
        {"grad_emerald", "Smaragd", "Emerald", {0xFF02AAB0, 0xFF00CDAC}},
        {"grad_morning", "Ráno", "Morning", {0xFFFF5F6D, 0xFFFFC371}},
        {"grad_deep_sea", "Hlubina", "The deep", {0xFF2C3E50, 0xFF000000}},
        {"grad_aurora", "Polární záře", "Aurora", {0xFF000000, 0xFF11998E}},
        {"grad_galaxy", "Galaxie", "Galaxy", {0xFF0F0C29, 0xFF302B63, 0xFF24243E}},
        {"grad_candy", "Bonbón", "Candy", {0xFF8E2DE2, 0xFF4A00E0}},
        {"grad_gold", "Luxus", "Luxury", {0xFFD4AF37, 0xFF000000}},
        {"grad_noir", "Noir", "Noir", {0xFF141E30, 0xFF243B55}},
    };
    const auto &presets = AppWallpaper::presets();
    // Asserted before the loop, since the index runs over the presets and would otherwise read
    // past the end of the table.
    ASSERT_EQ(presets.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < presets.size(); ++i) {
        const AppWallpaper &preset = presets[i];
        const Row &row = expected[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(preset.id(), QString::fromUtf8(row.id));
        // Without a localization the label is the Czech one.
        EXPECT_EQ(preset.label(), QString::fromUtf8(row.czech));
        EXPECT_EQ(preset.label(AppLocalizationsCs()), QString::fromUtf8(row.czech));
        EXPECT_EQ(preset.label(AppLocalizationsEn()), QString::fromUtf8(row.english));
        QList<QRgb> colors;
        // Turned into QRgb so that plain ARGB numbers are compared, whatever colour model the
        // QColor was stored in.
        for (const QColor &color : preset.colors()) colors.append(color.rgba());
        EXPECT_EQ(colors, row.colors);
        // Solid presets come first: indices 0 to 13 are "none" to "solid_grey_blue", and index 14
        // is "grad_midnight", the first gradient. A new solid preset moves this boundary.
        EXPECT_EQ(preset.type(), i < 14 ? WallpaperType::solid : WallpaperType::gradient);
    }
}

TEST(AppWallpaper, LookupByIdFallsBackToBlack) {
    EXPECT_EQ(AppWallpaper::byId(QStringLiteral("grad_noir")).id(), QStringLiteral("grad_noir"));
    // Ids are matched by exact case, so this one counts as unknown and gives the black preset, as
    // the null id below does.
    EXPECT_EQ(AppWallpaper::byId(QStringLiteral("GRAD_NOIR")).id(), QStringLiteral("none"));
    EXPECT_EQ(AppWallpaper::byId(QString()).id(), QStringLiteral("none"));
}

TEST(AppWallpaper, NonePaintsOpaqueBlackNotTransparency) {
    // The brush must be a solid fill: a default QBrush has the style NoBrush and would leave
    // whatever lies beneath visible.
    const QBrush brush = AppWallpaper::none().buildDecoration(QRectF(0, 0, 100, 50));
    EXPECT_EQ(brush.style(), Qt::SolidPattern);
    EXPECT_EQ(brush.color().rgba(), 0xFF000000u);
}

TEST(AppWallpaper, AGradientRunsThroughEveryColourFromTopLeftToBottomRight) {
    const QBrush brush = AppWallpaper::byId(QStringLiteral("grad_galaxy")).buildDecoration(QRectF(10, 20, 300, 600));
    // The cast below is valid for this style alone; gradient() returns null for a brush without a
    // gradient.
    ASSERT_EQ(brush.style(), Qt::LinearGradientPattern);
    // The gradient belongs to the brush, so the pointer is good only while the brush lives.
    const auto *gradient = static_cast<const QLinearGradient *>(brush.gradient());
    EXPECT_EQ(gradient->start(), QPointF(10, 20));
    // The end point is absolute, not relative to the rectangle: 10 + 300 = 310 and 20 + 600 = 620.
    // The offset origin would expose a brush that starts at zero.
    EXPECT_EQ(gradient->finalStop(), QPointF(310, 620));
    const QGradientStops stops = gradient->stops();
    ASSERT_EQ(stops.size(), 3);
    // Stops are evenly spaced, index over count minus one: with three colours 0/2, 1/2 and 2/2.
    EXPECT_DOUBLE_EQ(stops[0].first, 0.0);
    EXPECT_DOUBLE_EQ(stops[1].first, 0.5);
    EXPECT_DOUBLE_EQ(stops[2].first, 1.0);
    EXPECT_EQ(stops[0].second.rgba(), 0xFF0F0C29u);
    EXPECT_EQ(stops[1].second.rgba(), 0xFF302B63u);
    EXPECT_EQ(stops[2].second.rgba(), 0xFF24243Eu);
}

} // namespace
} // namespace velorin
