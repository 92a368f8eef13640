#include "app.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/paths.h"
#include "data/services/custom_keyboard_target.h"
#include "core/utils/preferences.h"
#include "velorin_app.h"

#include <QVBoxLayout>

namespace velorin {

namespace {
const QString kPreferencesFile = QStringLiteral("shared_preferences.json");
} // namespace

App::App(platform::PluginRegistry &registry, QWidget *engineView)
    : App(registry, engineView,
          std::make_shared<Preferences>(Paths::standard().applicationSupportFile(kPreferencesFile))) {}

App::App(platform::PluginRegistry &registry, QWidget *engineView, std::shared_ptr<Preferences> preferences)
    : m_registry(registry), m_preferences(std::move(preferences)),
      m_session(std::make_unique<StateValue<SessionState>>(SessionState{})),
      m_settings(std::make_unique<UiSettings>(m_preferences, *m_session)),
      m_keyboardTarget(std::make_unique<CustomKeyboardTarget>()) {
    m_root = new VelorinApp(*m_settings, *m_keyboardTarget, engineView);
    if (!engineView->layout()) new QVBoxLayout(engineView);
    engineView->layout()->setContentsMargins(0, 0, 0, 0);
    engineView->layout()->addWidget(m_root);
    m_root->show();
    m_root->setFocus();
}

VelorinApp *App::root() const {
    return m_root;
}

App::~App() {
    delete m_root.data();
}

} // namespace velorin
