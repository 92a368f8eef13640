#pragma once

#include "core/utils/state_value.h"

#include <QHash>
#include <QObject>

class QWidget;

namespace velorin {

// Text sizes in logical px times the app-wide text scale (the "font_scale"
// setting; the system's own text scale is not applied). A widget given a
// size here follows every later change of the scale while it is shown, and
// its children inherit it unless they are given a size of their own.
class Typography : public QObject {
    Q_OBJECT
public:
    static constexpr double kBodySmall = 12;
    static constexpr double kBodyMedium = 14;
    static constexpr double kBodyLarge = 16;
    static constexpr double kTitleMedium = 16;
    static constexpr double kTitleLarge = 22;

    explicit Typography(const StateValue<double> &fontScale, QObject *parent = nullptr);

    double scale() const;
    // Rounded to whole pixels, never below 1.
    int pixelSize(double logicalPx) const;
    // The same at a given scale, for painters that hold the scale themselves.
    static int pixelSizeAt(double logicalPx, double scale);
    // Sets the widget's font to that size now and after every change of the scale.
    void apply(QWidget *widget, double logicalPx);

Q_SIGNALS:
    void scaleChanged();

private:
    void resize(QWidget *widget, double logicalPx) const;
    void rescaleAll();

    double m_scale;
    QHash<QWidget *, double> m_sizes;
};

} // namespace velorin
