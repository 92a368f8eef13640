#pragma once

#include "l10n/app_localizations.h"
#include "models/message.h"

#include <QColor>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class CustomKeyboardTarget;
class DefaultMessageRepository;
class EncryptionKeyManager;
class OverlayHost;
class Providers;
class Typography;
class UiSettings;
class VelorinApp;

// Where the conversation's dialogs open (the root's overlays, its text
// sizes, the settings and keyboard target of their fields, the language)
// and what they reach, read from the registry when the context is made.
struct ChatDialogContext {
    QPointer<OverlayHost> overlays;
    Typography *typography = nullptr;
    UiSettings *settings = nullptr;
    CustomKeyboardTarget *keyboardTarget = nullptr;
    AppLocalizations strings = AppLocalizationsEn();
    std::shared_ptr<DefaultMessageRepository> messages;
    std::shared_ptr<EncryptionKeyManager> keys;
    // The sender of the events and polls made here.
    QString myPhone;
    // What gives each poll option its id.
    std::function<QString()> newOptionId;

    static ChatDialogContext of(Providers &providers, VelorinApp &root);
};

// The modal dialogs of the conversation, in the overlay layer. Each
// completes when its dialog has closed; closing one without a button (a tap
// outside, back) gives no answer, which callers take as "Cancel".
class ChatDialogHelper {
public:
    ChatDialogHelper() = delete;

    static constexpr QRgb kBackground = 0xFF1C1C1E;
    static constexpr int kEventDialogWidth = 320;

    // Asks only: true for "Leave", false for "Cancel".
    static QCoro::Task<std::optional<bool>> leaveGroup(ChatDialogContext context);
    // Asks, and on "Delete" deletes the message for both sides; a failing
    // delete reaches the caller.
    static QCoro::Task<void> deleteMessage(ChatDialogContext context, Message message);
    // Each sends its message without waiting for it, then closes.
    static QCoro::Task<void> showCreateEventDialog(ChatDialogContext context, QString roomId);
    static QCoro::Task<void> showPollDialog(ChatDialogContext context, QString roomId);
    // The safety-number dialog's answer, unchanged: true when the user
    // confirmed that the numbers match.
    static QCoro::Task<std::optional<bool>> showSafetyNumberDialog(ChatDialogContext context, QString phone,
                                                                   QString displayName);
};

} // namespace velorin
