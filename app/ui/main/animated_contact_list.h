#pragma once

#include "models/contact.h"

#include <QList>
#include <QWidget>

namespace velorin {

class Providers;
class VelorinApp;

// The main screen's chat list: one row per chat, animated as chats join,
// leave or move. A tap opens the chat (or selects it while sharing); a long
// press opens the row's inline menu under it.
class AnimatedContactList : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the list.
    AnimatedContactList(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);

    // `contacts` is already filtered, in display order, each phone or group id once.
    void setContacts(const QList<Contact> &contacts);
    const QList<Contact> &contacts() const { return m_contacts; }

private:
    Providers &m_providers;
    VelorinApp &m_root;
    QList<Contact> m_contacts;
};

} // namespace velorin
