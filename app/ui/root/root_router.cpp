/*
 * Reduces two inputs, the finished loading and the sign-in state, to one page; either change runs
 * `update`, which emits only when the decided page differs.
 */
#include "ui/root/root_router.h"

#include "core/utils/state_value.h"

namespace velorin {

RootRouter::RootRouter(const StateValue<bool> &isLoggedIn, QObject *parent) : QObject(parent), m_isLoggedIn(isLoggedIn) {
    connect(&m_isLoggedIn, &StateValueSignals::changed, this, &RootRouter::update);
}

RootRouter::~RootRouter() = default;

void RootRouter::loadingDone() {
    m_loadingDone = true;
    update();
}

RootRouter::Page RootRouter::decide() const {
    // A sign-in during loading takes effect once `loadingDone` is called.
    if (!m_loadingDone) return Page::loading;
    return m_isLoggedIn.get() ? Page::shell : Page::linkDevice;
}

void RootRouter::update() {
    const Page next = decide();
    if (next == m_page) return;
    m_page = next;
    Q_EMIT pageChanged(m_page);
}

} // namespace velorin
