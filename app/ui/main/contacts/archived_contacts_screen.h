#pragma once

#include <QWidget>

namespace velorin {

class ContactListPage;
class Providers;
class VelorinApp;

// A full page listing the archived chats, kept live from the contact store.
// A row opens its chat (which stays archived) or unarchives it.
class ArchivedContactsScreen : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the page.
    ArchivedContactsScreen(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);

    ContactListPage *page() const { return m_page; }

private:
    Providers &m_providers;
    VelorinApp &m_root;
    ContactListPage *m_page;
};

} // namespace velorin
