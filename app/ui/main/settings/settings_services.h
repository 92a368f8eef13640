#pragma once

#include "core/avatar/avatar_config.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AvatarStore;
class MediaCache;
class BiometricLock;
class CustomKeyboardTarget;
class LaunchAtStartup;
class Preferences;
class Providers;
class UiSettings;
class VelorinApp;

// What the settings reach beyond their screens: the stored settings, the
// account, the server and the system. The program takes them from the
// registry; tests give their own.
struct SettingsServices {
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<UiSettings> settings;
    std::shared_ptr<BiometricLock> biometricLock;
    // Asks the system to keep the window out of screen captures; true only
    // when something now does.
    std::function<QCoro::Task<bool>(bool blocking)> setScreenshotBlocking;
    std::shared_ptr<LaunchAtStartup> launchAtStartup;
    // The privacy frame; sent only while connected.
    std::function<void(bool statusSharingEnabled)> sendPrivacyStatus;
    // Which field the on-screen keyboard feeds.
    std::shared_ptr<CustomKeyboardTarget> keyboardTarget;
    // Answers the cached files that could not be deleted.
    std::function<QCoro::Task<QStringList>()> nukeAllMessagesAndMedia;
    std::function<QCoro::Task<void>()> logout;

    // The profile editor's: the upload answers the photo's URL and raises
    // `MediaUploadException`; the frame is sent only while connected.
    std::function<QCoro::Task<QString>(QString filePath, QMap<QString, QString> fields)> uploadImage;
    std::function<QCoro::Task<void>(QString name, std::optional<QString> photoUrl)> updateSession;
    std::function<void(QString name, std::optional<QString> photoUrl)> sendProfileUpdate;
    // A picture file the user chose, or none.
    std::function<QCoro::Task<std::optional<QString>>()> pickImage;
    std::shared_ptr<AvatarStore> avatarStore;
    // Where the stored profile photo is fetched and kept; none shows only the placeholder.
    std::shared_ptr<MediaCache> mediaCache;
    // Opens the avatar editor on `config` and answers what it saved, or none.
    std::function<QCoro::Task<std::optional<AvatarConfig>>(std::optional<AvatarConfig> config)> editAvatar;
    std::function<QCoro::Task<std::optional<QByteArray>>(AvatarConfig config)> renderAvatar;
    // The program's own cache folder: the editor's photo files live there
    // until they are uploaded.
    QString cacheDir;
    // Whose size the drawer shows.
    QString applicationSupportDir;

    // Saves PNG bytes under a name in the picture gallery.
    std::function<QCoro::Task<void>(QByteArray bytes, QString name)> savePicture;
    // The payment QR code shown and saved by the support dialog.
    QString qrImage;
    QString appVersion;

    // The running program's, from the registry and the root's navigator.
    static SettingsServices from(Providers &providers, VelorinApp &root);
};

} // namespace velorin
