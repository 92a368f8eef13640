#include "ui/components/navigator.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace velorin {

Navigator::Navigator(QWidget *parent) : QWidget(parent), m_stack(new QStackedWidget(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

Navigator *Navigator::of(const QWidget *widget) {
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
    m_stack->removeWidget(page);
    page->hide();
    page->deleteLater();
}

void Navigator::showTop() {
    if (QWidget *page = top()) m_stack->setCurrentWidget(page);
    Q_EMIT topChanged(top());
}

} // namespace velorin
