/*
 * Forwards page pushes and removals to the attached stack; a page pushed while none is attached is
 * deleted here, so callers must not use it afterwards.
 */
#include "composition/providers/navigator_key.h"

#include <QWidget>

namespace velorin {

void NavigatorKey::attach(QObject *owner, PushPage push, RemovePage remove) {
    m_owner = owner;
    m_push = std::move(push);
    m_remove = std::move(remove);
}

void NavigatorKey::push(QWidget *page) const {
    if (!hasNavigator() || !m_push) {
        delete page;
        return;
    }
    m_push(page);
}

bool NavigatorKey::remove(QWidget *page) const {
    return page && hasNavigator() && m_remove && m_remove(page);
}

} // namespace velorin
