#pragma once

#include <QAbstractButton>

namespace velorin {

// A 36 px circle in the accent blue with a white magic wand; only the circle
// takes presses. Opens the AI page.
class AiShortcutButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDiameter = 36;

    explicit AiShortcutButton(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {kDiameter, kDiameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace velorin
