#pragma once

#include <QWidget>

namespace velorin {

class ContactListPage;
class Providers;
class VelorinApp;

// A full page listing the blocked chats, kept live from the contact store;
// each can be unblocked.
class BlockedContactsScreen : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the page.
    BlockedContactsScreen(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);

    ContactListPage *page() const { return m_page; }

private:
    Providers &m_providers;
    VelorinApp &m_root;
    ContactListPage *m_page;
};

} // namespace velorin
