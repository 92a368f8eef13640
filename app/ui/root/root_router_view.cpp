/*
 * Owns the router and swaps one page widget whenever the router's page changes, starting with the
 * page it has already decided.
 */
#include "ui/root/root_router_view.h"

#include <QVBoxLayout>

namespace velorin {

RootRouterView::RootRouterView(RootRouter *router, PageBuilder buildPage, QWidget *parent)
    : QWidget(parent), m_router(router), m_buildPage(std::move(buildPage)), m_layout(new QVBoxLayout(this)) {
    m_router->setParent(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(m_router, &RootRouter::pageChanged, this, &RootRouterView::showPage);
    showPage(m_router->page());
}

RootRouterView::~RootRouterView() = default;

void RootRouterView::showPage(RootRouter::Page page) {
    if (m_page) {
        // Hidden and out of the layout at once, since `deleteLater` leaves it alive for a while
        // beside its successor.
        m_page->hide();
        m_layout->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_page = m_buildPage(page);
    m_layout->addWidget(m_page);
    m_page->show();
}

} // namespace velorin
