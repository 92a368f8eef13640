#pragma once

#include <QColor>
#include <QWidget>

#include <array>

namespace velorin {

// The colours offered for bubbles and for the on-screen keyboard, in this order.
class BubbleColorOption {
public:
    enum Value { blue, black, darkGray, white, red, green, gold, pink };

    constexpr BubbleColorOption(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    static constexpr std::array<Value, 8> values() { return {blue, black, darkGray, white, red, green, gold, pink}; }
    QColor color() const;

private:
    Value m_value;
};

// The eight colours as round swatches, wrapped onto more lines when narrow;
// the one equal to the selected colour (all 32 bits) carries a check.
class BubbleColorSwatchRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSwatch = 36;
    static constexpr int kSpacing = 10;

    BubbleColorSwatchRow(QColor selected, QWidget *parent = nullptr);

    void setSelected(const QColor &selected);
    QColor selected() const { return m_selected; }
    // The swatch of option `index`, in this widget's coordinates.
    QRect swatchRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int perLine(int width) const;

    QColor m_selected;
};

} // namespace velorin
