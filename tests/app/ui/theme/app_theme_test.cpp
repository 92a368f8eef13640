/*
 * Pins the colours, the body text style, the palette and the style sheet derived from the app
 * theme. The first two tests split the colour roles in two: those that stay fixed whatever the
 * system accent is, and those that follow it. The rest check what is built from the dark theme.
 */
#include "ui/theme/app_theme.h"

#include <QPalette>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// The roles whose expected value differs between the dark and the light theme; those shared by
// both are written out in expectOwnRoles.
struct OwnRoles {
    QRgb surface;
    QRgb onSurface;
    QRgb background;
    QRgb textButton;
};

void expectOwnRoles(const ThemeData &theme, const OwnRoles &own) {
    EXPECT_EQ(theme.scheme.primary.rgba(), 0xFF0D47A1u);
    EXPECT_EQ(theme.scheme.onPrimary.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(theme.scheme.error.rgba(), 0xFFF44336u);
    EXPECT_EQ(theme.scheme.onError.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(theme.scheme.surface.rgba(), own.surface);
    EXPECT_EQ(theme.scheme.onSurface.rgba(), own.onSurface);
    EXPECT_EQ(theme.background.rgba(), own.background);
    // Body text has no field of its own in OwnRoles, as it must equal onSurface in both themes.
    EXPECT_EQ(theme.bodyText.rgba(), own.onSurface);
    EXPECT_EQ(theme.filledButtonText.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(theme.textButtonText.rgba(), own.textButton);
}

TEST(AppTheme, OwnRolesOverrideTheSystemSchemeAndTheSeedAlike) {
    const OwnRoles dark{0xFF121212, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF};
    const OwnRoles light{0xFFF5F5F5, 0xFF000000, 0xFFFFFFFF, 0xFF0D47A1};
    const QColor accent(0xE9, 0x1E, 0x63);
    // The first pass has no system colour and falls back to the seed, the second has a pink
    // accent. Both must give the same fixed roles.
    for (const std::optional<QColor> &system : {std::optional<QColor>(), std::optional<QColor>(accent)}) {
        SCOPED_TRACE(system ? "system accent" : "seed");
        const AppTheme::Themes themes = AppTheme::dynamicThemes(system);
        EXPECT_EQ(themes.dark.brightness, Brightness::dark);
        EXPECT_EQ(themes.light.brightness, Brightness::light);
        expectOwnRoles(themes.dark, dark);
        expectOwnRoles(themes.light, light);
    }
}

TEST(AppTheme, OnlyTheRemainingRolesFollowTheSystemAccent) {
    const ThemeData seeded = AppTheme::buildTheme(Brightness::dark, std::nullopt);
    // The scheme is made from the accent directly, so its secondary and tertiary are the values
    // the built theme has to carry over unchanged.
    const ColorScheme system = ColorScheme::fromSeed(QColor(0xE9, 0x1E, 0x63), Brightness::dark);
    const ThemeData followed = AppTheme::buildTheme(Brightness::dark, system);
    EXPECT_EQ(followed.scheme.secondary, system.secondary);
    EXPECT_EQ(followed.scheme.tertiary, system.tertiary);
    // Shows that the accent makes a difference: if both sources gave the same secondary, the
    // equality above would prove nothing.
    EXPECT_NE(followed.scheme.secondary, seeded.scheme.secondary);
}

TEST(AppTheme, LargeBodyTextStyle) {
    const BodyTextStyle body = AppTheme::buildTheme(Brightness::dark, std::nullopt).bodyLarge;
    EXPECT_DOUBLE_EQ(body.size, 16);
    EXPECT_EQ(body.weight, 400);
    EXPECT_DOUBLE_EQ(body.letterSpacing, 0.5);
    EXPECT_DOUBLE_EQ(body.lineHeight, 1.5);
}

TEST(AppTheme, TheDarkPaletteIsWhiteOnBlackWithThePrimaryBlue) {
    const QPalette palette = AppTheme::palette(AppTheme::dynamicThemes(std::nullopt).dark);
    EXPECT_EQ(palette.color(QPalette::Window).rgba(), 0xFF000000u);
    EXPECT_EQ(palette.color(QPalette::WindowText).rgba(), 0xFFFFFFFFu);
    // Base takes the dark surface colour, not the black of the window background.
    EXPECT_EQ(palette.color(QPalette::Base).rgba(), 0xFF121212u);
    EXPECT_EQ(palette.color(QPalette::Button).rgba(), 0xFF0D47A1u);
    EXPECT_EQ(palette.color(QPalette::ButtonText).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(palette.color(QPalette::Highlight).rgba(), 0xFF0D47A1u);
}

TEST(AppTheme, TheStyleSheetLeavesFontSizesToTypography) {
    const QString sheet = AppTheme::styleSheet(AppTheme::dynamicThemes(std::nullopt).dark);
    // A plain substring search, so any property such as font-size or font-family in the sheet
    // fails it.
    EXPECT_FALSE(sheet.contains(QStringLiteral("font")));
    // The primary blue 0xFF0D47A1 in decimal: 0x0D is 13, 0x47 is 71, 0xA1 is 161, and the alpha
    // 0xFF is 255.
    EXPECT_TRUE(sheet.contains(QStringLiteral("rgba(13, 71, 161, 255)")));
}

} // namespace
} // namespace velorin
