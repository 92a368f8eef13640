#include "plugins/auth/signed_out_auth_token_source.h"
#include "plugins/connectivity/network_information_connectivity.h"
#include "plugins/gallery_saver/pictures_folder_gallery_saver.h"
#include "plugins/tray/system_tray.h"
#include "plugins/unsupported_facility.h"
#include "qt/qt_plugin_registrar.h"
#include "qt/windows_facilities.h"
#include "win32/native_plugins.h"

#include <velorin/platform/plugin_registry.h>

#include <QStandardPaths>

// The Windows program's entry for each native plugin, in the fixed order of
// the names. Windows Hello, toasts and the share dialog need WinRT, which
// mingw-w64 lacks: until a Windows build machine exists they answer
// unsupported, as on Linux.
namespace velorin::win32 {

namespace {

QtPluginRegistrar &Qt(PluginRegistrar *registrar) {
    return static_cast<QtPluginRegistrar &>(*registrar);
}

void Unsupported(PluginRegistrar *registrar) {
    host::registerUnsupportedFacility(Qt(registrar).Registry(), Qt(registrar).Name());
}

// The tray icon's identity for balloons: the one icon of the tray plugin.
constexpr UINT kTrayIconId = 1;

const NativePluginEntries kEntries = {
    // connectivity
    [](PluginRegistrar *r) {
        Qt(r).Registry().provide<platform::Connectivity>(std::make_shared<host::NetworkInformationConnectivity>());
    },
    Unsupported, // dropped_files: Qt's own drag and drop reaches the app's widgets
    // accent_color
    [](PluginRegistrar *r) { Qt(r).Registry().provide<platform::AccentColor>(std::make_shared<DwmAccentColor>()); },
    Unsupported, // file_dialogs: the app uses Qt's dialogs
    // auth_bridge
    [](PluginRegistrar *r) {
        Qt(r).Registry().provide<platform::AuthTokenSource>(std::make_shared<host::SignedOutAuthTokenSource>());
    },
    Unsupported, // core_bridge
    // secure_storage
    [](PluginRegistrar *r) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        Qt(r).Registry().provide<platform::SecureStorage>(std::make_shared<DpapiSecureStorage>(folder));
    },
    Unsupported, // webrtc: GStreamer for mingw-w64 is not available to build here
    // gallery_saver: the user's Pictures known folder
    [](PluginRegistrar *r) {
        Qt(r).Registry().provide<platform::GallerySaver>(std::make_shared<host::PicturesFolderGallerySaver>());
    },
    Unsupported, // location
    Unsupported, // user_verification: Windows Hello needs WinRT
    // notifications
    [](PluginRegistrar *r) {
        auto view = Qt(r).View();
        Qt(r).Registry().provide<platform::DesktopNotifier>(std::make_shared<BalloonDesktopNotifier>(
            [view] { return GetAncestor(view(), GA_ROOT); }, kTrayIconId));
    },
    // permissions
    [](PluginRegistrar *r) {
        Qt(r).Registry().provide<platform::Permissions>(std::make_shared<ConsentStorePermissions>());
    },
    Unsupported, // display_info
    Unsupported, // share: the share dialog needs WinRT
    // tray
    [](PluginRegistrar *r) { Qt(r).Registry().provide<platform::Tray>(std::make_shared<host::SystemTray>()); },
    // url_launcher
    [](PluginRegistrar *r) {
        Qt(r).Registry().provide<platform::FileOpener>(std::make_shared<ShellOpenFileOpener>());
    },
    // window_control, and screenshot blocking of the same window
    [](PluginRegistrar *r) {
        auto control = std::make_shared<Win32WindowControl>(Qt(r).View());
        Qt(r).AddTopLevelMessageHandler(
            [control](HWND, UINT message, WPARAM, LPARAM) { return control->HandleClose(message); });
        Qt(r).Registry().provide<platform::WindowControl>(control);
        auto view = Qt(r).View();
        RegisterScreenshotBlocking(Qt(r).Registry(), [view] { return GetAncestor(view(), GA_ROOT); });
    },
};

} // namespace

const NativePluginEntries &ProgramNativePlugins() {
    return kEntries;
}

} // namespace velorin::win32
