#pragma once

#include "models/contact.h"

#include <QWidget>

namespace velorin {

class Providers;
class VelorinApp;

// The actions of one chat, shown directly under its row in the chat list
// while that row is the expanded one.
class ContactInlineMenu : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the menu.
    ContactInlineMenu(Providers &providers, VelorinApp &root, Contact contact, QWidget *parent = nullptr);

private:
    Providers &m_providers;
    VelorinApp &m_root;
    Contact m_contact;
};

} // namespace velorin
