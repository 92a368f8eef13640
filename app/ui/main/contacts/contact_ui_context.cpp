/*
 * Gathers, from the provider registry and the root, the handles the contact dialogs share, and
 * builds their text fields from them. `of` has to fill the context before `textField` is called,
 * because that dereferences `settings` and `keyboardTarget`, which are null in a default-built
 * context.
 */
#include "ui/main/contacts/contact_ui_context.h"

#include "core/utils/text_editing_controller.h"
#include "ui/components/overlay_host.h"

#include "composition/providers/providers.h"
#include "l10n/app_strings.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "velorin_app.h"

namespace velorin {

ContactUiContext ContactUiContext::of(Providers &providers, VelorinApp &root) {
    ContactUiContext context;
    context.overlays = root.overlays();
    context.typography = root.typography();
    context.settings = providers.uiSettings().get();
    context.keyboardTarget = providers.customKeyboardTarget().get();
    context.providers = &providers;
    context.strings = providers.platform().locale->strings();
    return context;
}

CustomKeyboardTextField *ContactUiContext::textField(TextEditingController *controller, const QString &placeholder,
                                                     QWidget *parent) const {
    // A non-null parent owns the field through Qt's object tree; with a null one that falls to the
    // caller.
    auto *field = new CustomKeyboardTextField(controller, *settings, *keyboardTarget, parent);
    field->setPlaceholderText(placeholder);
    field->setStyleSheet(QStringLiteral("color: white"));
    return field;
}

} // namespace velorin
