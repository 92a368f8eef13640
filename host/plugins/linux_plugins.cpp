#include "plugins/linux_plugins.h"

#include "plugins/accent/palette_accent_color.h"
#include "plugins/auth/signed_out_auth_token_source.h"
#include "plugins/connectivity/network_information_connectivity.h"
#include "plugins/file_opener/desktop_file_opener.h"
#include "plugins/gallery_saver/pictures_folder_gallery_saver.h"
#include "plugins/location/qt_positioning_location.h"
#include "plugins/media/media_module.h"
#include "plugins/media/module_audio_recorder.h"
#include "plugins/media/module_ring_alert.h"
#include "plugins/media/module_web_rtc.h"
#include "plugins/notifications/dbus_desktop_notifier.h"
#include "plugins/notifications/dbus_local_notifications.h"
#include "plugins/permissions/granted_permissions.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "plugins/tray/system_tray.h"
#include "plugins/unsupported_facility.h"
#include "plugins/user_verification/pam_user_verification.h"
#include "plugins/window_control/main_window_control.h"

#include <velorin/platform/native_plugins.h>
#include <velorin/platform/plugin_registry.h>

#include <functional>
#include <map>

namespace velorin::host {

std::vector<std::string> registerLinuxPlugins(platform::PluginRegistry &registry, MainWindow *window,
                                              const QString &mediaModulePath) {
    using Registration = std::function<void()>;
    const auto windowControl = std::make_shared<MainWindowControl>(window);
    // This only stores the path. Calls, the ring and the recorder get the same instance, so the
    // library is loaded once for all three.
    const auto media = std::make_shared<MediaModule>(mediaModulePath);
    // Nothing in the table is built until its closure runs. Capturing by reference is fine for
    // these closures because they run before this function returns. The map's sorted order has no
    // effect on the order of registration.
    const std::map<std::string_view, Registration> supported = {
        {"connectivity",
         [&] { registry.provide<platform::Connectivity>(std::make_shared<NetworkInformationConnectivity>()); }},
        {"accent_color", [&] { registry.provide<platform::AccentColor>(std::make_shared<PaletteAccentColor>()); }},
        {"auth_bridge", [&] { registry.provide<platform::AuthTokenSource>(std::make_shared<SignedOutAuthTokenSource>()); }},
        {"secure_storage", [&] { registry.provide<platform::SecureStorage>(std::make_shared<KeychainSecureStorage>()); }},
        {"notifications",
         [&] {
             registry.provide<platform::DesktopNotifier>(std::make_shared<DbusDesktopNotifier>());
             // The inner callback can run long after this function has returned, so it holds its
             // own copy of the shared pointer instead of a reference to the local one.
             registry.provide<platform::LocalNotifications>(
                 std::make_shared<DbusLocalNotifications>([windowControl] { windowControl->show(); }));
         }},
        {"gallery_saver",
         [&] { registry.provide<platform::GallerySaver>(std::make_shared<PicturesFolderGallerySaver>()); }},
        {"location", [&] { registry.provide<platform::LocationService>(std::make_shared<QtPositioningLocation>()); }},
        {"permissions", [&] { registry.provide<platform::Permissions>(std::make_shared<GrantedPermissions>()); }},
        {"tray", [&] { registry.provide<platform::Tray>(std::make_shared<SystemTray>()); }},
        {"user_verification",
         [&] { registry.provide<platform::UserVerification>(std::make_shared<PamUserVerification>()); }},
        {"url_launcher", [&] { registry.provide<platform::FileOpener>(std::make_shared<DesktopFileOpener>()); }},
        {"webrtc",
         [&] {
             registry.provide<platform::WebRtc>(std::make_shared<ModuleWebRtc>(media));
             registry.provide<platform::RingAlert>(std::make_shared<ModuleRingAlert>(media));
         }},
        {"window_control", [&] { registry.provide<platform::WindowControl>(windowControl); }},
    };
    std::vector<std::string> registered;
    for (const std::string_view name : platform::kNativePluginNames) {
        // The names must match exactly. An entry whose name is not in the platform's list is never
        // run, so a new back end needs its name in both places.
        if (const auto found = supported.find(name); found != supported.end()) found->second();
        else registerUnsupportedFacility(registry, QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        // Recorded on both branches: a name in the answer does not mean that Linux supports the
        // plugin.
        registered.emplace_back(name);
    }
    // Voice messages: the app's own channel, beside the named plugins.
    registerModuleAudioRecorder(registry, media);
    return registered;
}

} // namespace velorin::host
