#include "ui/main/blocked_contacts_screen.h"

namespace velorin {

BlockedContactsScreen::BlockedContactsScreen(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root) {}

} // namespace velorin
