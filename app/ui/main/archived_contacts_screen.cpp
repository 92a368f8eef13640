#include "ui/main/archived_contacts_screen.h"

namespace velorin {

ArchivedContactsScreen::ArchivedContactsScreen(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root) {}

} // namespace velorin
