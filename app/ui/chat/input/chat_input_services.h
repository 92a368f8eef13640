#pragma once

#include "core/utils/ui_timer.h"
#include "l10n/app_localizations.h"
#include "ui/avatar/avatar_sticker_grid.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velorin {

class Clock;
class NativeAudioRecorder;
class CustomKeyboardTarget;
class OverlayHost;
class Providers;
class SealedPreferences;
class Typography;
class UiSettings;
class VelorinApp;

// One question to the open-file dialog.
struct FilePickRequest {
    QStringList filters;
    bool multiple = false;
};

// What the composer reaches beyond its callbacks. Everything but the
// overlays lives as long as the process.
struct ChatInputServices {
    AppLocalizations strings = AppLocalizationsEn();
    Typography *typography = nullptr;
    UiSettings *settings = nullptr;
    CustomKeyboardTarget *keyboardTarget = nullptr;
    QPointer<OverlayHost> overlays;
    // Where the chat's unsent text waits, sealed.
    std::shared_ptr<SealedPreferences> drafts;
    UiTimerSource timers = qtTimerSource();
    std::shared_ptr<const Clock> clock;
    // The open-file dialog: the chosen files, none when it was cancelled.
    std::function<QCoro::Task<QStringList>(FilePickRequest)> pickFiles;
    // The image editor: the PNG bytes of the edited image, none when the
    // user left it. Without an editor a picked image is sent as it is.
    std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray)> editImage;
    // A path for a file the program makes to send (`name` as given), in its
    // private folder.
    std::function<QString(QString name)> fileForSending;
    // Records voice messages; none: every recording fails to start.
    std::shared_ptr<NativeAudioRecorder> recorder;
    // Whether the user lets the program use the microphone; none: no.
    std::function<bool()> microphoneGranted;
    // The emoji panel's sticker page; none: the panel has no sticker page.
    std::optional<AvatarStickerServices> stickers;

    static ChatInputServices of(Providers &providers, VelorinApp &root);
};

} // namespace velorin
