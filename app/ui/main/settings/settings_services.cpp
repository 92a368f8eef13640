/*
 * Gathers what the settings operations need into one SettingsServices value. Some members are
 * objects passed straight from the providers; others are closures that wrap a single call on a
 * repository, session, socket manager or uploader, so the dialogs can work without knowing those
 * classes. The closures capture by value, since they are stored in the result and run long after
 * from() has returned.
 */
#include "ui/main/settings/settings_services.h"

#include "composition/providers/providers.h"
#include "core/avatar/avatar_renderer.h"
#include "core/security/biometric_lock.h"
#include "data/repository/default_message_repository.h"
#include "data/services/media_uploader.h"
#include "infra/desktop/launch_at_startup.h"
#include "infra/desktop/picture_folder.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "state/session_notifier.h"
#include "ui/avatar/avatar_editor_screen.h"
#include "ui/components/dialogs/support_dialog.h"
#include "ui/components/overlay_host.h"
#include "ui/main/settings/profile_photo_files.h"
#include "velorin_app.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace velorin {

namespace {

// Nothing keeps a window out of screen captures on this system.
QCoro::Task<bool> noScreenshotBlocking(bool) {
    // Answers false for either request, without trying anything.
    co_return false;
}

// The folder is looked up at each save, so nothing about it is cached between pictures. The
// arguments are owned by the coroutine and moved on into the save.
QCoro::Task<void> saveToPictures(QByteArray bytes, QString name) {
    const QString folder = PictureFolder::standardFolder();
    co_await PictureFolder::save(std::move(bytes), std::move(name), folder);
}

} // namespace

SettingsServices SettingsServices::from(Providers &providers, VelorinApp &root) {
    const auto &platform = providers.platform();
    SettingsServices services;
    services.preferences = providers.sharedPreferences();
    services.settings = providers.uiSettings();
    services.biometricLock = std::make_shared<BiometricLock>(platform.userVerification, platform.locale);
    services.setScreenshotBlocking = noScreenshotBlocking;
    services.launchAtStartup = LaunchAtStartup::forThisProgram();
    auto manager = providers.webSocketManager();
    // outgoing() is asked for at each send, not once here, so the closure does not hold on to an
    // earlier result.
    services.sendPrivacyStatus = [manager](bool enabled) { manager->outgoing()->updatePrivacyStatus(enabled); };
    services.keyboardTarget = providers.customKeyboardTarget();
    auto messages = providers.messageRepository();
    services.nukeAllMessagesAndMedia = [messages] { return messages->nukeAllMessagesAndMedia(); };
    auto session = providers.session();
    services.logout = [session] { return session->logout(); };

    // No other member holds the uploader: the shared pointer inside the closure keeps it alive as
    // long as a copy of uploadImage exists.
    auto uploader = std::make_shared<MediaUploader>(platform.endpoint, providers.apiAuth(), platform.locale);
    services.uploadImage = [uploader](QString filePath, QMap<QString, QString> fields) {
        return uploader->uploadImage(std::move(filePath), std::move(fields));
    };
    services.updateSession = [session](QString name, std::optional<QString> photoUrl) {
        return session->updateSession(std::move(name), std::move(photoUrl));
    };
    services.sendProfileUpdate = [manager](QString name, std::optional<QString> photoUrl) {
        manager->outgoing()->sendProfileUpdate(name, photoUrl);
    };
    // The window may be destroyed before a picture is picked; a guarded pointer then reads as null
    // instead of dangling. The overlay host below is held in the same way.
    QPointer<QWidget> window(root.window());
    services.pickImage = [window] { return ProfilePhotoFiles::pickPicture(window); };
    services.avatarStore = providers.avatarStore();
    services.mediaCache = providers.mediaCache();
    QPointer<OverlayHost> overlays(root.overlays());
    auto editorServices = AvatarEditorServices::from(providers, root.typography());
    services.editAvatar = [overlays, editorServices](std::optional<AvatarConfig> config) {
        return AvatarEditorScreen::open(overlays, editorServices, std::move(config));
    };
    services.renderAvatar = [](AvatarConfig config) { return renderAvatarPng(std::move(config)); };
    services.cacheDir = platform.paths.cacheDir();
    services.applicationSupportDir = platform.paths.applicationSupportDir();
    services.savePicture = saveToPictures;
    services.qrImage = QString::fromLatin1(SupportDialog::kQrResource);
    services.appVersion = providers.appVersion();
    return services;
}

} // namespace velorin
