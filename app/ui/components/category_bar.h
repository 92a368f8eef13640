#pragma once

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace velorin {

// A row of square buttons, one glyph each, of which one is marked; the
// emoji screens use it for their categories. It is as wide as its buttons
// and scrolls sideways inside whatever holds it.
class CategoryBar : public QWidget {
    Q_OBJECT
public:
    struct Style {
        int buttonSize = 36;
        int radius = 8;
        // Room on each side of a button.
        int gap = 3;
        double iconPx = 18;
        QColor fill;
        QColor selectedFill;
        QColor iconColor;
        QColor selectedIconColor;
    };

    CategoryBar(QStringList icons, Style style, QWidget *parent = nullptr);

    // Marks one button; `setSelected({})` marks none.
    void setSelected(QList<int> indices);
    bool isSelected(int index) const { return m_selected.contains(index); }
    void setStyle(const Style &style);
    void setTextScale(double scale);
    // The centre of a button, for tests and screenshots.
    QPoint buttonCenter(int index) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect buttonRect(int index) const;

    QStringList m_icons;
    Style m_style;
    QList<int> m_selected{0};
    double m_textScale = 1.0;
};

} // namespace velorin
