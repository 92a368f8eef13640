#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace velorin {

// The main screen's floating add button: a white plus (two 36 × 2.5 bars with
// rounded ends) with 14 px of room on every side, 64 px across, on a
// transparent circle that lights up under the pointer and when pressed; only
// the circle takes presses.
class PlainAddButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kGlyphSize = 36;
    static constexpr double kBarThickness = 2.5;
    static constexpr int kPadding = 14;
    static constexpr int kDiameter = kGlyphSize + 2 * kPadding;

    explicit PlainAddButton(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {kDiameter, kDiameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void lightTo(double level);

    QVariantAnimation *m_light;
};

} // namespace velorin
