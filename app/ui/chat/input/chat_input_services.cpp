/*
 * Gathers what the composer needs from the app's providers and its root widget into one struct of
 * pointers and functions. The timers keep the struct's default. The root and its overlays are
 * captured through a QPointer, because the functions can be called after these have gone; paths
 * and strings are captured as copies.
 */
#include "ui/chat/input/chat_input_services.h"

#include "composition/providers/providers.h"
#include "core/audio/native_audio_recorder.h"
#include "core/utils/clock.h"
#include "l10n/app_strings.h"
#include "ui/chat/editor/image_edit_dialog.h"
#include "ui/components/file_dialog.h"
#include "ui/components/overlay_host.h"
#include "velorin_app.h"

#include <velorin/platform/permissions.h>

#include <QDir>

namespace velorin {

namespace {

// The parameters are taken by value, so they live in the task and not in the caller's closure.
// There is no wait inside, so the task is already finished when the call returns.
QCoro::Task<QStringList> openFileDialog(QPointer<QWidget> parent, FilePickRequest request) {
    co_return chooseExistingFiles(parent, request.filters, request.multiple);
}

} // namespace

ChatInputServices ChatInputServices::of(Providers &providers, VelorinApp &root) {
    ChatInputServices services;
    services.strings = providers.platform().locale->strings();
    services.typography = root.typography();
    services.settings = providers.uiSettings().get();
    services.keyboardTarget = providers.customKeyboardTarget().get();
    services.overlays = root.overlays();
    services.drafts = providers.sealedPreferences();
    services.clock = Clock::system();
    services.pickFiles = [window = QPointer<QWidget>(&root)](FilePickRequest request) {
        return openFileDialog(window, std::move(request));
    };
    services.editImage = [overlays = QPointer<OverlayHost>(root.overlays()), typography = root.typography(),
                          strings = services.strings](QByteArray original) {
        return ImageEditDialog::edit(std::move(original), overlays, typography, strings);
    };
    services.stickers = AvatarStickerServices::from(providers, root.overlays(), root.typography());
    const Paths paths = providers.platform().paths;
    // The outbox deletes the file once it has been sent.
    services.fileForSending = [paths](QString name) { return QDir(paths.outgoingDir()).filePath(name); };
    services.recorder = std::make_shared<NativeAudioRecorder>(providers.platform().channels);
    services.microphoneGranted = [permissions = providers.platform().permissions] {
        using P = platform::Permissions;
        // Asked at each call, so a permission granted later counts; without a permissions object
        // the answer is no.
        return permissions && permissions->status(P::Device::Microphone) == P::Status::Granted;
    };
    return services;
}

} // namespace velorin
