#pragma once

#include <QColor>
#include <QWidget>

namespace velorin {

class CustomKeyboardModel;

// The row of accented forms over a held letter: 52 × 58 px cells at a
// 56-px pitch, the selected one in the primary blue with a white border.
class AccentPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 52;
    static constexpr int kCellHeight = 58;
    static constexpr int kCellGap = 2;
    // How far above the held key's top edge the picker's top edge lies.
    static constexpr int kLift = 64;

    AccentPicker(const CustomKeyboardModel &model, QColor keyColor, double textScale, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const CustomKeyboardModel &m_model;
    QColor m_keyColor;
    double m_textScale;
};

} // namespace velorin
