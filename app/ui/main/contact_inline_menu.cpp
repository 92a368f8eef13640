/*
 * Stores the two references and moves the by-value contact into the menu, adding no widgets.
 */
#include "ui/main/contact_inline_menu.h"

namespace velorin {

ContactInlineMenu::ContactInlineMenu(Providers &providers, VelorinApp &root, Contact contact, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root), m_contact(std::move(contact)) {}

} // namespace velorin
