#pragma once

#include <QAbstractButton>

namespace velorin {

// An on/off switch: a rounded track with a round thumb that sits at the
// right in the primary blue when on, at the left in grey when off.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace velorin
