#pragma once

#include "ui/components/custom_keyboard_model.h"

#include <QColor>
#include <QWidget>

namespace velorin {

// Rows of keys of the on-screen keyboard, drawn in one widget and hit by
// position: the three key rows or the bottom row. Presses go to the model
// as the keys ask (letters on release, delete held, comma held).
class KeyboardKeyArea : public QWidget {
    Q_OBJECT
public:
    enum class Rows { keys, bottom };
    // A key is 52 px high with 3 px of room on every side.
    static constexpr int kRowHeight = 58;

    KeyboardKeyArea(CustomKeyboardModel &model, Rows rows, QString spaceLabel, QWidget *parent = nullptr);

    void setKeyColor(const QColor &color);
    void setTextScale(double scale);
    // Where each key lies, row by row, in this widget's coordinates.
    QList<QList<QRect>> keyRects() const;
    QList<QList<KeyboardKey>> rows() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // A keyboard sliding away mid-press cancels it: nothing is inserted.
    void hideEvent(QHideEvent *event) override;

private:
    struct Hit {
        KeyboardKey key;
        QRect rect;
    };
    std::optional<Hit> keyAt(QPoint position) const;
    void paintKey(QPainter &painter, const KeyboardKey &key, const QRect &box) const;
    int windowX(const QPointF &position) const;

    CustomKeyboardModel &m_model;
    Rows m_rows;
    QString m_spaceLabel;
    QColor m_keyColor;
    double m_textScale = 1.0;
    // The key under the pointer since it went down.
    std::optional<Hit> m_pressed;
};

} // namespace velorin
