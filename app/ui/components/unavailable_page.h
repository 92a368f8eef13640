#pragma once

#include <QWidget>

namespace velorin {

class Navigator;

// A page of a part of the program that is not built yet: its title, a line
// saying so, and a back button.
class UnavailablePage : public QWidget {
    Q_OBJECT
public:
    UnavailablePage(const QString &title, QWidget *parent = nullptr);

    // Pushes `page` onto `navigator`; its back button pops it again.
    static void pushOnto(Navigator &navigator, UnavailablePage *page);

    QString title() const;
    // The line telling that this part is not available yet.
    static QString notAvailableText();

Q_SIGNALS:
    void backRequested();

private:
    QString m_title;
};

} // namespace velorin
