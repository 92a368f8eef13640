#pragma once

#include "l10n/app_localizations.h"

#include <QPointer>

namespace velorin {

class CustomKeyboardTarget;
class CustomKeyboardTextField;
class OverlayHost;
class Providers;
class TextEditingController;
class Typography;
class UiSettings;
class VelorinApp;

// What the contact dialogs and sheets reach: the root's overlays and text
// sizes, the settings, the field the on-screen keyboard feeds, the registry
// and the language. Everything but the overlays lives as long as the
// process; the overlays go with the root.
struct ContactUiContext {
    QPointer<OverlayHost> overlays;
    Typography *typography = nullptr;
    UiSettings *settings = nullptr;
    CustomKeyboardTarget *keyboardTarget = nullptr;
    Providers *providers = nullptr;
    AppLocalizations strings = AppLocalizationsEn();

    static ContactUiContext of(Providers &providers, VelorinApp &root);

    // A one-line field fed by `controller` (which it does not own) that the
    // on-screen keyboard can type into.
    CustomKeyboardTextField *textField(TextEditingController *controller, const QString &placeholder,
                                       QWidget *parent) const;
};

} // namespace velorin
