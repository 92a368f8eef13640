#pragma once

#include <QWidget>

namespace velorin {

class Providers;
class VelorinApp;

// The content of the main screen's settings drawer: a row per setting and
// account action, the storage size and the version.
class SettingsDrawerContent : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the drawer.
    SettingsDrawerContent(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);

private:
    Providers &m_providers;
    VelorinApp &m_root;
};

} // namespace velorin
