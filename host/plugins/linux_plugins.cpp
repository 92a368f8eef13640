#include "plugins/linux_plugins.h"

#include "plugins/auth/signed_out_auth_token_source.h"
#include "plugins/connectivity/network_information_connectivity.h"
#include "plugins/file_opener/desktop_file_opener.h"
#include "plugins/notifications/dbus_desktop_notifier.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "plugins/tray/system_tray.h"
#include "plugins/window_control/main_window_control.h"

#include <velorin/platform/plugin_registry.h>

namespace velorin::host {

void registerLinuxPlugins(platform::PluginRegistry &registry, MainWindow *window) {
    registry.provide<platform::SecureStorage>(std::make_shared<KeychainSecureStorage>());
    registry.provide<platform::FileOpener>(std::make_shared<DesktopFileOpener>());
    registry.provide<platform::DesktopNotifier>(std::make_shared<DbusDesktopNotifier>());
    registry.provide<platform::Connectivity>(std::make_shared<NetworkInformationConnectivity>());
    registry.provide<platform::AuthTokenSource>(std::make_shared<SignedOutAuthTokenSource>());
    registry.provide<platform::WindowControl>(std::make_shared<MainWindowControl>(window));
    registry.provide<platform::Tray>(std::make_shared<SystemTray>());
}

} // namespace velorin::host
