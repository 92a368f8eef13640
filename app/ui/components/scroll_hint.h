#pragma once

#include <QWidget>

class QAbstractScrollArea;

namespace velorin {

// The strip over the bottom of a scrolling dialog page that says more lies
// below: 28 px shading from transparent into the dialog background with a
// small down arrow. It lets presses through and shows while more than 2 px
// remain below, looked at again on every scroll and change of range.
class ScrollHint : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;

    explicit ScrollHint(QAbstractScrollArea *area);

    static bool showsFor(int maximum, int value) { return maximum - value > 2; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QAbstractScrollArea *m_area;
};

} // namespace velorin
