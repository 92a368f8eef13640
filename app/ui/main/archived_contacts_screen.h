#pragma once

#include <QWidget>

namespace velorin {

class Providers;
class VelorinApp;

// A full page listing the archived chats, kept live from the contact store.
class ArchivedContactsScreen : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the page.
    ArchivedContactsScreen(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);

private:
    Providers &m_providers;
    VelorinApp &m_root;
};

} // namespace velorin
