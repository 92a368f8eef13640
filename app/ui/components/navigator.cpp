/*
 * Keeps an ordered list of pages beside a QStackedWidget that displays one of them. Changes edit
 * the list first, pass a leaving page to `remove`, and end in `showTop`, which picks the page to
 * display and emits `topChanged`. `shownPage` chooses between the top page and a held first page,
 * so holding alters the view without touching the list.
 */
#include "ui/components/navigator.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

Navigator::Navigator(QWidget *parent) : QWidget(parent), m_stack(new QStackedWidget(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

Navigator::~Navigator() {
    // With the list empty, a call that arrives while the pages are being destroyed sees depth 0
    // and a null `top`.
    m_pages.clear();
    m_refusingBack.clear();
    // The pages go while the navigator is still whole: whatever follows a
    // page's end (the app lock lets go of the first page) may call it.
    delete m_stack;
    m_stack = nullptr;
}

Navigator *Navigator::of(const QWidget *widget) {
    // The search starts at the parent, so a navigator passed in finds the one around it, not
    // itself.
    for (QWidget *ancestor = widget ? widget->parentWidget() : nullptr; ancestor; ancestor = ancestor->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(ancestor)) return navigator;
    return nullptr;
}

void Navigator::push(QWidget *page) {
    m_pages.append(page);
    m_stack->addWidget(page);
    showTop();
}

bool Navigator::pop() {
    if (m_pages.size() <= 1) return false;
    remove(m_pages.takeLast());
    showTop();
    return true;
}

bool Navigator::back() {
    QWidget *page = top();
    if (page && m_refusingBack.contains(page)) {
        Q_EMIT backRefused(page);
        return false;
    }
    return pop();
}

void Navigator::setRefusesBack(QWidget *page, bool refuses) {
    // Removing first keeps one entry at most, however often a page refuses.
    m_refusingBack.removeAll(page);
    if (refuses) m_refusingBack.append(page);
}

bool Navigator::removePage(QWidget *page) {
    const qsizetype at = m_pages.indexOf(page);
    // `indexOf` gives -1 for an unknown page and 0 for the first one, so one test refuses both.
    if (at <= 0) return false;
    m_pages.removeAt(at);
    remove(page);
    showTop();
    return true;
}

bool Navigator::contains(const QWidget *page) const {
    return std::any_of(m_pages.cbegin(), m_pages.cend(), [page](const QWidget *p) { return p == page; });
}

void Navigator::popUntilFirst() {
    if (m_pages.size() <= 1) return;
    while (m_pages.size() > 1) remove(m_pages.takeLast());
    showTop();
}

void Navigator::replaceAll(QWidget *page) {
    while (!m_pages.isEmpty()) remove(m_pages.takeLast());
    push(page);
}

QWidget *Navigator::top() const {
    return m_pages.isEmpty() ? nullptr : m_pages.last();
}

void Navigator::remove(QWidget *page) {
    // A stale entry would make a later page allocated at the same address refuse back.
    m_refusingBack.removeAll(page);
    m_stack->removeWidget(page);
    page->hide();
    page->deleteLater();
}

void Navigator::holdFirstPage(bool held) {
    if (held == m_firstPageHeld) return;
    m_firstPageHeld = held;
    if (QWidget *page = shownPage()) m_stack->setCurrentWidget(page);
}

QWidget *Navigator::shownPage() const {
    if (m_firstPageHeld && !m_pages.isEmpty()) return m_pages.first();
    return top();
}

void Navigator::showTop() {
    if (QWidget *page = shownPage()) m_stack->setCurrentWidget(page);
    // Reports the top page even while the first is held: listeners follow the stack, not the view.
    Q_EMIT topChanged(top());
}

} // namespace velorin
