/*
 * Builds the rename dialog and suspends until its overlay has closed. The save handler writes the
 * edited text into a shared optional and then dismisses the overlay; cancel dismisses without
 * writing. Both ways resume the coroutine at the same wait, and it returns whatever the optional
 * holds by then.
 */
#include "ui/main/contacts/edit_name_dialog.h"

#include "core/utils/text_editing_controller.h"
#include "l10n/contact_texts.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/main/contacts/contact_menu_entries.h"
#include "ui/theme/shown_text.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace velorin {

QCoro::Task<std::optional<QString>> showEditNameDialog(ContactUiContext context, Contact contact) {
    using namespace contact_texts;
    const auto &strings = context.strings;
    // Shared by this frame and the save handler, so neither depends on the other still being
    // there.
    auto result = std::make_shared<std::optional<QString>>();
    auto parts = contact_ui::build((contact.isGroup ? kEditGroupName : kEditName).in(strings), Typography::kTitleLarge,
                                   *context.typography, true);
    parts.content->setObjectName(QStringLiteral("editNameDialog"));
    // The field starts from `shown()`, and the typed text goes back through `edited()` of the same
    // object, which is why the save handler keeps a copy.
    const shown_text::FieldText name(contact.name);
    auto *controller = new TextEditingController(name.shown(), parts.content);
    auto *field = context.textField(controller, kName.in(strings), parts.content);
    field->setObjectName(QStringLiteral("nameField"));
    parts.body->addWidget(field);
    if (!contact.isGroup) {
        parts.body->addSpacing(12);
        auto *number = contact_ui::greyText(kNumber.in(strings) + contact.phone, parts.content);
        context.typography->apply(number, Typography::kBodySmall);
        parts.body->addWidget(number);
    }
    auto *cancel = contact_ui::textButton(kCancel.in(strings), kMidGrey, parts.content);
    auto *save = contact_ui::filledButton(kSave.in(strings), parts.content);
    save->setObjectName(QStringLiteral("saveName"));
    parts.actions->addWidget(cancel);
    parts.actions->addWidget(save);
    QPointer<Overlay> dialog = context.overlays->showDialog(parts.content);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &Overlay::dismiss);
    // The text is stored before the dismissal, because the coroutine reads it once the overlay has
    // closed. Trimming can leave a present but empty string, which a caller has to tell apart from
    // the none of a cancel.
    QObject::connect(save, &QPushButton::clicked, dialog, [result, controller, dialog, name] {
        *result = name.edited(controller->text()).trimmed();
        if (dialog) dialog->dismiss();
    });
    field->setFocus();
    co_await overlayClosed(dialog);
    auto text = *result;
    co_return text;
}

} // namespace velorin
