#include "app.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/paths.h"
#include "data/services/custom_keyboard_target.h"
#include "core/utils/preferences.h"
#include "infra/desktop/desktop_tray_service.h"
#include "infra/desktop/single_instance_guard.h"
#include "l10n/app_strings.h"
#include "velorin_app.h"

#include <velorin/platform/plugin_registry.h>
#include <velorin/platform/tray.h>
#include <velorin/platform/window_control.h>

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
    startDesktopIntegration();
}

VelorinApp *App::root() const {
    return m_root;
}

App::~App() {
    delete m_root.data();
}

void App::startDesktopIntegration() {
    auto window = m_registry.get<platform::WindowControl>();
    auto tray = m_registry.get<platform::Tray>();
    if (!window || !tray) return;
    m_tray = std::make_unique<DesktopTrayService>(window, tray, DesktopTrayService::standardIconSource(Paths::standard()),
                                                  LocaleSource::system());
    m_tray->init();
    // A later start asks through the guard; the link ends with the root
    // widget, which goes before the tray service.
    if (auto *guard = SingleInstanceGuard::processInstance())
        QObject::connect(guard, &SingleInstanceGuard::showRequested, m_root,
                         [tray = m_tray.get()] { tray->showWindow(); });
}

} // namespace velorin
