#pragma once

#include <QString>

class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace velorin {

class Typography;

// The parts every tabbed settings dialog shares: a title, a tab bar over
// pages of a fixed height and one filled action button at the end.
struct DialogFrame {
    QWidget *content;
    QTabWidget *tabs;
    QPushButton *action;

    static DialogFrame build(const QString &title, int pagesHeight, const QString &actionLabel,
                             Typography &typography, QWidget *content);
};

// A page that scrolls down, with `column` to fill.
QWidget *scrollingPage(QVBoxLayout **column, QWidget *parent);

} // namespace velorin
