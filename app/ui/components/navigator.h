#pragma once

#include <QList>
#include <QWidget>

class QStackedWidget;

namespace velorin {

// A stack of pages of which the top one is shown. The navigator owns its
// pages: one leaving the stack is hidden at once and deleted when control
// returns to the event loop, so a page may pop itself from its own slot.
// The first page stays: `pop` refuses it.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    // The pages go with it; one that asks it for something as it goes finds
    // none left.
    ~Navigator() override;

    // The nearest navigator that holds `widget`, or null.
    static Navigator *of(const QWidget *widget);

    void push(QWidget *page);
    // False (and nothing changes) when only the first page is left.
    bool pop();
    // Back navigation: pops the top page, unless that page refuses to be
    // left this way; then `backRefused` tells it and nothing is popped.
    bool back();
    void setRefusesBack(QWidget *page, bool refuses);
    // Takes `page` out wherever it lies in the stack; false when it is not
    // there (or is the first page).
    bool removePage(QWidget *page);
    bool contains(const QWidget *page) const;
    void popUntilFirst();
    // Every page leaves; `page` becomes the first.
    void replaceAll(QWidget *page);

    QWidget *top() const;
    qsizetype depth() const { return m_pages.size(); }

    // While held, the first page is shown whatever lies above it (the app
    // lock covers the program with it); the pages above stay, out of view,
    // and the top one shows again when let go.
    void holdFirstPage(bool held);

Q_SIGNALS:
    // After every change of the top page; null when the stack became empty.
    void topChanged(QWidget *top);
    void backRefused(QWidget *page);

private:
    void remove(QWidget *page);
    // The top page, or the first one while it is held.
    QWidget *shownPage() const;
    void showTop();

    QStackedWidget *m_stack;
    QList<QWidget *> m_pages;
    bool m_firstPageHeld = false;
    QList<const QWidget *> m_refusingBack;
};

} // namespace velorin
