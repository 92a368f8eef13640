#pragma once

#include "ui/root/root_router.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace velorin {

// The first page of the root navigator: shows the page the router decides,
// built fresh by `buildPage` at every change. The page left is deleted once
// control is back in the event loop, since its own callback may have caused
// the change.
class RootRouterView : public QWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget *(RootRouter::Page page)>;

    // Takes `router`.
    RootRouterView(RootRouter *router, PageBuilder buildPage, QWidget *parent = nullptr);
    ~RootRouterView() override;

    RootRouter &router() const { return *m_router; }
    QWidget *page() const { return m_page; }

private:
    void showPage(RootRouter::Page page);

    RootRouter *m_router;
    PageBuilder m_buildPage;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_page;
};

} // namespace velorin
