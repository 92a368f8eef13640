#pragma once

#include "models/contact.h"

#include <QPointer>

#include <functional>

namespace velorin {

// Where a chat that the user asked for from outside the chat list (a click on
// a desktop notification) opens: the main shell attaches itself while it
// exists and opens the chat the way its layout of the moment shows one. With
// no shell attached nothing opens, so no chat is ever marked as shown while
// it is not.
class ChatOpener {
public:
    using Open = std::function<void(Contact contact)>;

    // `owner`'s destruction ends the attachment; a later attach replaces it.
    void attach(QObject *owner, Open open);
    bool isAttached() const { return !m_owner.isNull(); }
    // False when no shell is attached.
    bool open(Contact contact) const;

private:
    QPointer<QObject> m_owner;
    Open m_open;
};

} // namespace velorin
