#pragma once

#include <QWidget>

#include <functional>

namespace velorin {

// The small round button that takes the list back to the newest message,
// shown while the list is more than 400 px away from its newest end.
class ChatScrollToBottomFab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 40;
    static constexpr int kRight = 12;
    static constexpr int kBottom = 90;
    static constexpr double kShowBeyond = 400;

    explicit ChatScrollToBottomFab(QWidget *parent = nullptr);

    static bool showsAt(double offset) { return offset > kShowBeyond; }
    // Places it at its corner of `area` (the body it floats over).
    void placeIn(const QRect &area);

    std::function<void()> onPressed;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace velorin
