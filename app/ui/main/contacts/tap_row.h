#pragma once

#include <QWidget>

namespace velorin {

// A row of a list or sheet that is laid out like any widget and answers a
// press anywhere on it (its own buttons keep their presses), lit while the
// pointer is over it.
class TapRow : public QWidget {
    Q_OBJECT
public:
    explicit TapRow(QWidget *parent = nullptr);

    // As a tap would.
    void click() { Q_EMIT clicked(); }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace velorin
