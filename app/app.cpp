#include "app.h"

#include "core/utils/paths.h"
#include "infra/desktop/desktop_tray_service.h"
#include "infra/desktop/single_instance_guard.h"
#include "l10n/app_strings.h"

#include <velorin/platform/plugin_registry.h>
#include <velorin/platform/tray.h>
#include <velorin/platform/window_control.h>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace velorin {

App::App(platform::PluginRegistry &registry, QWidget *engineView) : m_registry(registry) {
    m_root = new QWidget(engineView);
    auto *layout = new QVBoxLayout(m_root);
    auto *title = new QLabel(QStringLiteral("Velorin"), m_root);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    if (!engineView->layout()) new QVBoxLayout(engineView);
    engineView->layout()->setContentsMargins(0, 0, 0, 0);
    engineView->layout()->addWidget(m_root);
    m_root->show();
    startDesktopIntegration();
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
