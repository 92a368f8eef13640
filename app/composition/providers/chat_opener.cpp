/*
 * Passes a contact to the callback attached last, for as long as its owner lives.
 */
#include "composition/providers/chat_opener.h"

namespace velorin {

void ChatOpener::attach(QObject *owner, Open open) {
    m_owner = owner;
    m_open = std::move(open);
}

bool ChatOpener::open(Contact contact) const {
    if (!isAttached()) return false;
    m_open(std::move(contact));
    return true;
}

} // namespace velorin
