#pragma once

#include "models/contact.h"
#include "ui/main/contacts/contact_menu_entries.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class Clock;
class Providers;
class VelorinApp;

// The actions of one chat, shown directly under its row in the chat list
// while that row is the expanded one. Every action takes effect at once;
// closing the menu (clearing the expanded row) usually comes first, and what
// runs after it holds what it needs, since the list may then delete the menu.
class ContactInlineMenu : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the menu.
    ContactInlineMenu(Providers &providers, VelorinApp &root, Contact contact, QWidget *parent = nullptr);

    // Where "now" comes from for the mute state and the mute picker.
    void setClock(std::shared_ptr<const Clock> clock);

    const QList<ContactMenuEntry> &entries() const { return m_entries; }
    // Runs the entry's action as a tap would.
    void trigger(ContactMenuAction action);

private:
    void showEntries();
    void close();
    QCoro::Task<void> editName();
    QCoro::Task<void> changeCategory();
    QCoro::Task<void> changeMute();

    Providers &m_providers;
    VelorinApp &m_root;
    Contact m_contact;
    std::shared_ptr<const Clock> m_clock;
    QList<ContactMenuEntry> m_entries;
};

} // namespace velorin
