#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QPalette;
class QWidget;

namespace velorin {

enum class Brightness { light, dark };

// The colour roles of one brightness.
struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor tertiary;
    QColor onTertiary;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor outline;
    QColor error;
    QColor onError;

    // A tonal scheme around the hue of `seed`: bright tones on dark, deep ones on light.
    static ColorScheme fromSeed(const QColor &seed, Brightness brightness);
};

// The large body text of the theme; sizes are logical px before the text scale.
struct BodyTextStyle {
    double size = 16;
    int weight = 400;
    double letterSpacing = 0.5;
    double lineHeight = 1.5;
};

// One built theme: what the palette and the style sheet are made from.
struct ThemeData {
    Brightness brightness = Brightness::dark;
    ColorScheme scheme;
    QColor background;
    QColor bodyText;
    QColor filledButtonText;
    QColor textButtonText;
    BodyTextStyle bodyLarge;
};

// The light and dark themes of the program.
class AppTheme {
public:
    struct Themes {
        ThemeData light;
        ThemeData dark;
    };

    // Both themes, from the schemes the system derives from its accent
    // colour when it offers one. The root always shows `dark`.
    static Themes dynamicThemes(std::optional<QColor> systemAccent);
    // The system scheme (or one from the seed 0xFF0D47A1) with the program's
    // own primary, surface and error roles laid over it.
    static ThemeData buildTheme(Brightness brightness, std::optional<ColorScheme> systemScheme);

    static QPalette palette(const ThemeData &theme);
    // The application style sheet: colours, shapes and paddings, never font
    // sizes (those come from `Typography`, which a style sheet would override).
    static QString styleSheet(const ThemeData &theme);
    // Dresses `root` and everything in it in `theme`: its palette, its
    // background and the style sheet, over the program's own style.
    static void applyTo(QWidget &root, const ThemeData &theme);
};

} // namespace velorin
