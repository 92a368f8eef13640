/*
 * Hands `parent` to QWidget and keeps both references, without copying either object.
 */
#include "ui/main/settings_screen.h"

namespace velorin {

SettingsDrawerContent::SettingsDrawerContent(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root) {}

} // namespace velorin
