/*
 * Wraps Fusion and replaces only the drawing and size of tick boxes and radio buttons, plus one
 * slider hint; other requests go on to the base style. The size from `pixelMetric` is what Qt lays
 * the marks out with, and `drawPrimitive` then fits the icon to the rectangle it is given.
 */
#include "ui/theme/app_style.h"

#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <string_view>

namespace velorin {

namespace {

// The box of a tick box or radio button, before the text scale.
constexpr int kIndicatorPx = 20;
// A Material tick box fills 18 of its icon's 24 units.
constexpr double kIconPerBox = 24.0 / 18.0;
constexpr double kDisabledOpacity = 0.38;

// The partly checked state is tested before State_On, so it wins if both are set. The views point
// at string literals and stay valid after the return.
std::string_view indicatorIcon(QStyle::PrimitiveElement element, QStyle::State state) {
    if (element == QStyle::PE_IndicatorRadioButton)
        return state & QStyle::State_On ? "radio_button_checked" : "radio_button_unchecked";
    if (state & QStyle::State_NoChange) return "indeterminate_check_box";
    return state & QStyle::State_On ? "check_box" : "check_box_outline_blank";
}

} // namespace

// The proxy takes ownership of the Fusion style created here.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::install() {
    // QApplication owns the style it is given and deletes the one it replaces.
    if (qobject_cast<AppStyle *>(QApplication::style())) return;
    QApplication::setStyle(new AppStyle);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const {
    switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
    case PE_IndicatorRadioButton: {
        const bool marked = option->state & (State_On | State_NoChange);
        QColor color = QColor::fromRgba(marked ? kLightBlue : kMutedText);
        if (!(option->state & State_Enabled)) color = withAlpha(color, kDisabledOpacity);
        const QRectF box = option->rect;
        // Scaling up makes the drawn box, not the icon's empty border, fill the rectangle: 20 px
        // gives an icon of about 26.7 px, and 18/24 of that is 20 again. The shorter side counts,
        // so the mark stays square.
        const qreal size = std::min(box.width(), box.height()) * kIconPerBox;
        MaterialIcons::paint(*painter, box, indicatorIcon(element, option->state), size, color);
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const {
    switch (metric) {
    // Tick boxes and radio buttons have separate metrics; both pairs get one size so their marks
    // line up.
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return kIndicatorPx;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const {
    // A click on a slider's track moves it to that point, as a finger would.
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace velorin
