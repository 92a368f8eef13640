/*
 * Keeps the contacts last handed in, each call replacing the former list whole.
 */
#include "ui/main/animated_contact_list.h"

namespace velorin {

AnimatedContactList::AnimatedContactList(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root) {}

void AnimatedContactList::setContacts(const QList<Contact> &contacts) {
    m_contacts = contacts;
}

} // namespace velorin
