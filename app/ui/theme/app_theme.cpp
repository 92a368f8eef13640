/*
 * Builds the light and dark themes and applies one to a widget tree. A seed colour becomes a
 * `ColorScheme`, `buildTheme` replaces part of it with the app's fixed colours, and the resulting
 * `ThemeData` feeds both the palette and the style sheet. `applyTo` installs the application style
 * first and then sets both on the root widget. The builders keep no state, so a theme change is a
 * new `ThemeData` and another `applyTo`.
 */
#include "ui/theme/app_theme.h"

#include "ui/theme/app_style.h"
#include "ui/theme/theme_constants.h"

#include <QPalette>
#include <QWidget>

namespace velorin {

namespace {

const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);
const QColor kBlack = QColor::fromRgba(0xFF000000);

// A colour of the seed's hue at a tone of 0 (black) to 100 (white).
QColor tone(const QColor &seed, double saturation, int toneValue) {
    // A grey seed has no hue and Qt reports a negative one; it is raised to 0, so such a seed
    // yields tints of red. The tone is used directly as HSL lightness: 80 becomes 0.8.
    const float hue = std::max(seed.hslHueF(), 0.0f);
    return QColor::fromHslF(hue, float(saturation), float(toneValue) / 100.0f);
}

QColor rotated(const QColor &seed, int degrees) {
    // The remainder wraps the colour circle: hue 330 turned by 60 is 390, which becomes 30. The
    // sum must not be negative, as the remainder would then be negative too.
    const int hue = std::max(seed.hslHue(), 0);
    return QColor::fromHsl((hue + degrees) % 360, seed.hslSaturation(), seed.lightness());
}

// Alpha is written on the 0 to 255 scale that Qt style sheets accept, unlike the 0 to 1 of web
// CSS.
QString css(const QColor &color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// A button held down, and the thumb of a scroll bar at rest.
constexpr QRgb kPressedFill = 0x29FFFFFF;
// Alpha comes first in a QRgb: 0x4D is 77 of 255, about 30 % white.
constexpr QRgb kScrollThumb = 0x4DFFFFFF;

// The standard widgets the screens use, each styled once here so that none
// shows the system's light look on the dark surfaces.
QString standardWidgets(const ThemeData &theme) {
    const QString hover = cssColor(kHoverFill);
    const QString pressed = cssColor(kPressedFill);
    QString sheet;
    // Icon buttons: the icon alone, a faint round fill under the pointer.
    sheet += QStringLiteral("QToolButton { background-color: transparent; border: none; border-radius: 20px;"
                            " padding: 6px; color: %1; }\n"
                            "QToolButton:hover { background-color: %2; }\n"
                            "QToolButton:pressed { background-color: %3; }\n")
                 .arg(css(theme.bodyText), hover, pressed);
    // Thin scroll bars without arrow buttons, their thumb always visible.
    sheet += QStringLiteral(
                 "QScrollBar:vertical { background: transparent; width: 8px; margin: 0px; }\n"
                 "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0px; }\n"
                 "QScrollBar::handle { background: %1; border-radius: 4px; }\n"
                 "QScrollBar::handle:vertical { min-height: 32px; }\n"
                 "QScrollBar::handle:horizontal { min-width: 32px; }\n"
                 "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }\n"
                 "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none;"
                 " background: none; }\n"
                 "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
                 .arg(cssColor(kScrollThumb), cssColor(kMutedText));
    // A thin bar: the track faint, the part done in the light blue.
    sheet += QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 2px;"
                            " max-height: 4px; color: transparent; }\n"
                            "QProgressBar::chunk { background-color: %2; border-radius: 2px; }\n")
                 .arg(cssColor(kFaintIcon), cssColor(kLightBlue));
    // The marks themselves are drawn by `AppStyle`.
    sheet += QStringLiteral("QCheckBox, QRadioButton { color: %1; spacing: 12px; background: transparent; }\n")
                 .arg(css(theme.bodyText));
    // The handle is taller than its groove, and the negative margin lets it stick out evenly: (20
    // - 4) / 2 = 8 px above and below. A radius of half its size makes it a circle.
    sheet += QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n"
                            "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }\n"
                            "QSlider::handle:horizontal { background: %2; width: 20px; height: 20px;"
                            " margin: -8px 0px; border-radius: 10px; }\n")
                 .arg(cssColor(kFaintIcon), cssColor(kLightBlue));
    sheet += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; padding: 4px; }\n")
                 .arg(cssColor(kPanelFill), css(theme.bodyText));
    return sheet;
}

// Qt's own file dialog, where the desktop offers none: a window of its own,
// its lists and boxes would keep the system's light look beside the
// theme's light labels, whatever palette it is given.
QString fileDialogs(const ThemeData &theme) {
    const ColorScheme &scheme = theme.scheme;
    // Each selector starts at QFileDialog, so lists and combo boxes elsewhere are untouched. The
    // last rule is more specific than the one before it and takes the border off the list that a
    // combo box opens.
    return QStringLiteral("QFileDialog { background-color: %1; }\n"
                          "QFileDialog QAbstractItemView, QFileDialog QComboBox, QFileDialog QHeaderView::section"
                          " { background-color: %2; color: %3; border: 1px solid %4;"
                          " selection-background-color: %5; selection-color: %6; }\n"
                          "QFileDialog QComboBox QAbstractItemView { border: none; }\n")
        .arg(css(theme.background), css(scheme.surface), css(scheme.onSurface), css(scheme.outline),
             css(scheme.primary), css(scheme.onPrimary));
}

} // namespace

// Each accent is paired with a text colour far from it in tone: 80 against 20 in the dark scheme,
// 40 against 100 in the light one. A seed of hue 200 thus gives a dark primary of hue 200,
// saturation 0.6 and lightness 0.8, with text of the same hue at 0.2.
ColorScheme ColorScheme::fromSeed(const QColor &seed, Brightness brightness) {
    const bool dark = brightness == Brightness::dark;
    const int accent = dark ? 80 : 40;
    const int onAccent = dark ? 20 : 100;
    // Only the hue of this colour matters, since `tone` sets saturation and lightness itself.
    const QColor tertiarySeed = rotated(seed, 60);
    ColorScheme scheme;
    scheme.primary = tone(seed, 0.6, accent);
    scheme.onPrimary = tone(seed, 0.6, onAccent);
    scheme.secondary = tone(seed, 0.2, accent);
    scheme.onSecondary = tone(seed, 0.2, onAccent);
    scheme.tertiary = tone(tertiarySeed, 0.4, accent);
    scheme.onTertiary = tone(tertiarySeed, 0.4, onAccent);
    scheme.surface = tone(seed, 0.05, dark ? 6 : 98);
    scheme.onSurface = tone(seed, 0.05, dark ? 90 : 10);
    scheme.surfaceVariant = tone(seed, 0.1, dark ? 30 : 90);
    scheme.onSurfaceVariant = tone(seed, 0.1, dark ? 80 : 30);
    scheme.outline = tone(seed, 0.08, 60);
    // The error pair is fixed and does not follow the seed, so errors stay red under every accent.
    scheme.error = QColor::fromRgba(dark ? 0xFFFFB4AB : 0xFFBA1A1A);
    scheme.onError = QColor::fromRgba(dark ? 0xFF690005 : 0xFFFFFFFF);
    return scheme;
}

AppTheme::Themes AppTheme::dynamicThemes(std::optional<QColor> systemAccent) {
    std::optional<ColorScheme> light;
    std::optional<ColorScheme> dark;
    // Without an accent both schemes stay empty, and `buildTheme` derives its own from
    // `kPrimaryColor`.
    if (systemAccent) {
        light = ColorScheme::fromSeed(*systemAccent, Brightness::light);
        dark = ColorScheme::fromSeed(*systemAccent, Brightness::dark);
    }
    return {buildTheme(Brightness::light, light), buildTheme(Brightness::dark, dark)};
}

ThemeData AppTheme::buildTheme(Brightness brightness, std::optional<ColorScheme> systemScheme) {
    const bool dark = brightness == Brightness::dark;
    ThemeData theme;
    theme.brightness = brightness;
    theme.scheme = systemScheme.value_or(ColorScheme::fromSeed(QColor::fromRgba(kPrimaryColor), brightness));
    // These assignments have to follow the scheme above, as they overwrite part of it. A system
    // accent therefore shows only in what is left: secondary, tertiary, surface variant and
    // outline, with their text colours. In the palette and style sheet here, that means field
    // borders, alternate rows, placeholders and the palette's tooltip colours.
    theme.scheme.primary = QColor::fromRgba(kPrimaryColor);
    theme.scheme.onPrimary = kWhite;
    theme.scheme.surface = QColor::fromRgba(dark ? 0xFF121212 : 0xFFF5F5F5);
    theme.scheme.onSurface = dark ? kWhite : kBlack;
    theme.scheme.error = QColor::fromRgba(kErrorColor);
    theme.scheme.onError = kWhite;
    // The background is pure black or white while the surface is slightly off it (0x12 or 0xF5 per
    // channel), which sets fields and lists apart from the page.
    theme.background = dark ? kBlack : kWhite;
    theme.bodyText = dark ? kWhite : kBlack;
    theme.filledButtonText = kWhite;
    // A text button has no fill of its own, so its label must stand out against the page: white on
    // dark, the primary colour on light.
    theme.textButtonText = dark ? kWhite : QColor::fromRgba(kPrimaryColor);
    return theme;
}

// `setColor` without a group sets active, inactive and disabled alike, so the palette alone does
// not grey out a disabled widget; for push buttons the style sheet has its own rule.
QPalette AppTheme::palette(const ThemeData &theme) {
    const ColorScheme &scheme = theme.scheme;
    QPalette palette;
    palette.setColor(QPalette::Window, theme.background);
    palette.setColor(QPalette::WindowText, theme.bodyText);
    palette.setColor(QPalette::Base, scheme.surface);
    palette.setColor(QPalette::AlternateBase, scheme.surfaceVariant);
    palette.setColor(QPalette::Text, scheme.onSurface);
    palette.setColor(QPalette::PlaceholderText, scheme.onSurfaceVariant);
    palette.setColor(QPalette::Button, scheme.primary);
    palette.setColor(QPalette::ButtonText, theme.filledButtonText);
    palette.setColor(QPalette::BrightText, scheme.error);
    palette.setColor(QPalette::Highlight, scheme.primary);
    palette.setColor(QPalette::HighlightedText, scheme.onPrimary);
    palette.setColor(QPalette::Link, scheme.primary);
    palette.setColor(QPalette::ToolTipBase, scheme.surfaceVariant);
    palette.setColor(QPalette::ToolTipText, scheme.onSurfaceVariant);
    return palette;
}

// Produces one sheet for the whole tree, with general rules by widget class and special ones by
// the dynamic properties `variant` and `overlay`. Qt evaluates such properties when it polishes a
// widget, so set them before it is shown; after a later change the widget must be polished again.
QString AppTheme::styleSheet(const ThemeData &theme) {
    const ColorScheme &scheme = theme.scheme;
    QString sheet;
    sheet += QStringLiteral("QLabel { color: %1; background: transparent; }\n").arg(css(theme.bodyText));
    // 40 px high with fully rounded ends.
    sheet += QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 20px;"
                            " min-height: 20px; padding: 10px 24px; }\n")
                 .arg(css(scheme.primary), css(theme.filledButtonText));
    // White at 31 and 97 of 255, about 12 % and 38 %, for fill and label.
    sheet += QStringLiteral("QPushButton:disabled { background-color: rgba(255, 255, 255, 31);"
                            " color: rgba(255, 255, 255, 97); }\n");
    // Only fill, colour and padding are replaced; the minimum height and the 10 px vertical
    // padding still match, so text buttons are as tall as filled ones.
    sheet += QStringLiteral("QPushButton[variant=\"text\"] { background-color: transparent; color: %1;"
                            " padding: 10px 12px; }\n")
                 .arg(css(theme.textButtonText));
    sheet += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background-color: %1; color: %2;"
                            " border: 1px solid %3; border-radius: 8px; padding: 8px;"
                            " selection-background-color: %4; selection-color: %5; }\n")
                 .arg(css(scheme.surface), css(scheme.onSurface), css(scheme.outline), css(scheme.primary),
                      css(scheme.onPrimary));
    sheet += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %1; }\n")
                 .arg(css(scheme.primary));
    // The radius goes through an `arg` call of its own because the form with several arguments
    // takes only strings.
    sheet += QStringLiteral("QFrame[overlay=\"dialog\"] { background-color: %1; border-radius: %2px; }\n")
                 .arg(css(QColor::fromRgba(kDialogBackground)))
                 .arg(kDialogRadius);
    // One `arg` call replaces every %2, so a single radius serves both top corners; the bottom
    // ones stay square.
    sheet += QStringLiteral("QFrame[overlay=\"sheet\"] { background-color: %1; border-top-left-radius: %2px;"
                            " border-top-right-radius: %2px; }\n")
                 .arg(css(QColor::fromRgba(kSheetBackground)))
                 .arg(kSheetRadius);
    sheet += QStringLiteral("QFrame[overlay=\"fullWindow\"] { background-color: black; }\n");
    sheet += QStringLiteral("QFrame[overlay=\"drawer\"] { background-color: %1; }\n")
                 .arg(css(QColor::fromRgba(kDrawerBackground)));
    // The nested selectors are more specific than the general QLabel and QPushButton rules, so
    // they win inside a snackbar. The button's minimum height has to be reset there, or it would
    // keep the 40 px of a filled button.
    sheet += QStringLiteral("QFrame[overlay=\"snackbar\"] { background-color: %1; border-radius: %2px; }\n"
                            "QFrame[overlay=\"snackbar\"] QLabel { color: %3; }\n"
                            "QFrame[overlay=\"snackbar\"] QPushButton { background-color: transparent; color: %4;"
                            " min-height: 0px; padding: 6px 8px; }\n")
                 .arg(css(QColor::fromRgba(kSnackbarBackground)))
                 .arg(kSnackbarRadius)
                 .arg(css(QColor::fromRgba(kSnackbarText)), css(QColor::fromRgba(kSnackbarAction)));
    sheet += standardWidgets(theme);
    sheet += fileDialogs(theme);
    return sheet;
}

void AppTheme::applyTo(QWidget &root, const ThemeData &theme) {
    // The style goes in first, so the style sheet set below works on top of it. It applies to the
    // whole application and needs an existing QApplication, while palette and sheet are set on
    // `root`.
    AppStyle::install();
    root.setPalette(palette(theme));
    // Makes the root paint the palette's window colour itself; the transparent labels let it show
    // through.
    root.setAutoFillBackground(true);
    root.setStyleSheet(styleSheet(theme));
}

} // namespace velorin
