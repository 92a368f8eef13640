#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace velorin {

// A turning arc that says "working", `diameter` px across; it turns only
// while shown.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    BusySpinner(int diameter, QColor color, QWidget *parent = nullptr);

    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QVariantAnimation *m_turn;
};

} // namespace velorin
