#pragma once

#include <QWidget>

namespace velorin {

class Providers;
class VelorinApp;

// The signed-in screen: the chat list alone in a narrow window; from 800
// logical px on, the list in a 440 px column beside a pane showing the chat.
class ResponsiveMainShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 800;

    // `providers` and `root` outlive the shell.
    ResponsiveMainShell(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);

    // Whether the window holding `widget` is wide enough for two panes.
    static bool isWide(const QWidget *widget);

private:
    Providers &m_providers;
    VelorinApp &m_root;
};

} // namespace velorin
