#include "composition/providers/navigator_key.h"

#include <QWidget>

namespace velorin {

void NavigatorKey::attach(QObject *owner, PushPage push) {
    m_owner = owner;
    m_push = std::move(push);
}

void NavigatorKey::push(QWidget *page) const {
    if (!hasNavigator() || !m_push) {
        delete page;
        return;
    }
    m_push(page);
}

} // namespace velorin
