#pragma once

#include <QProxyStyle>

namespace velorin {

// The one look of the standard widgets, whatever the system's own style is:
// Fusion underneath, tick boxes and radio buttons drawn as Material icons
// that show their state on the dark surfaces, and sliders that jump to the
// point clicked on their track. Colours and shapes the style sheet can set
// stay in `AppTheme::styleSheet`.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    // Makes this the application's style once; later calls do nothing.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

} // namespace velorin
