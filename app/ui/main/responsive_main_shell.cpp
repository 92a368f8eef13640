/*
 * Keeps the references the main screen is given and decides whether two panes fit.
 */
#include "ui/main/responsive_main_shell.h"

namespace velorin {

ResponsiveMainShell::ResponsiveMainShell(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root) {}

bool ResponsiveMainShell::isWide(const QWidget *widget) {
    // Measures the top-level window, not the widget, which may be just one narrow pane: 799 is
    // narrow, 800 wide.
    return widget->window()->width() >= kWideWidth;
}

} // namespace velorin
