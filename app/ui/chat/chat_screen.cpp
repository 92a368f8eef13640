#include "ui/chat/chat_screen.h"

namespace velorin {

ChatScreen::ChatScreen(Contact contact, QWidget *parent)
    : UnavailablePage(contact.name.isEmpty() ? contact.phone : contact.name, parent), m_contact(std::move(contact)) {
    setObjectName(QStringLiteral("chatScreen"));
}

} // namespace velorin
