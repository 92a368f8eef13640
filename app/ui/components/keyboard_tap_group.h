#pragma once

#include <QObject>

class QWidget;

namespace velorin {

// The fields fed by the on-screen keyboard, the keyboards and the message
// input row form one group: a press outside all of them takes the focus
// away, so the field lets go of the keyboard and it slides out. Each
// keyboard holds one of these while it is in place.
class KeyboardTapGroup : public QObject {
    Q_OBJECT
public:
    explicit KeyboardTapGroup(QObject *parent = nullptr);

    static void addMember(QWidget *widget);
    // The widget or one of its ancestors is a member.
    static bool isInside(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace velorin
