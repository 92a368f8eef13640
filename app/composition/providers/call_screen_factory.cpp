/*
 * Hands a call to the attached screen builder, and gives null once the owner is gone or the
 * builder is empty.
 */
#include "composition/providers/call_screen_factory.h"

namespace velorin {

void CallScreenFactory::attach(QObject *owner, Build build) {
    m_owner = owner;
    m_build = std::move(build);
}

QWidget *CallScreenFactory::build(std::shared_ptr<CallSession> session, std::function<void()> onEnd) const {
    if (!isAttached() || !m_build) return nullptr;
    return m_build(std::move(session), std::move(onEnd));
}

} // namespace velorin
