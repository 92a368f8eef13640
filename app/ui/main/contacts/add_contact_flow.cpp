/*
 * Runs what the add button offers: a bottom sheet with three actions, a dialog for a new contact
 * and one for a new group. The dialogs are coroutines that build their content, show it as an
 * overlay and suspend until it closes. Widgets may be gone by then, so the results needed
 * afterwards sit in shared pointers that the signal handlers fill. The new contact is stored after
 * its dialog has closed, whereas the group request starts in the click handler, before the
 * dismissal.
 */
#include "ui/main/contacts/add_contact_flow.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "core/utils/text_editing_controller.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "l10n/contact_texts.h"
#include "state/session_notifier.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/category_manager.h"
#include "ui/main/contacts/category_picker.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/main/contacts/contact_menu_entries.h"
#include "ui/main/contacts/new_contact.h"
#include "ui/main/contacts/tap_row.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace velorin {

using namespace contact_texts;

namespace {

constexpr const char *kTag = "[Velorin contacts]";
// Fixed for the whole area under the title, so the dialog is equally tall with a list of
// candidates and with the text shown when there are none.
constexpr int kGroupContentHeight = 400;
constexpr double kMenuTitlePx = 18;
constexpr int kCategoryIconPx = 24;

// Only an unset category gives the "no category" text; one that is set but empty is shown as it
// is.
QString categorySubtitle(const std::optional<QString> &category, const AppLocalizations &strings) {
    return category ? *category : kNoCategory.in(strings);
}

} // namespace

void AddContactFlow::showAddOptions(Providers &providers, VelorinApp &root) {
    const auto context = ContactUiContext::of(providers, root);
    // The click handlers are made before the sheet exists, so they share this slot, which is
    // filled at the end. The QPointer inside turns null once the overlay is deleted, which is why
    // the handlers test it.
    auto sheet = std::make_shared<QPointer<Overlay>>();
    auto parts = contact_ui::build(QString(), kMenuTitlePx, *context.typography, false);
    parts.content->setObjectName(QStringLiteral("addOptions"));
    struct Row {
        std::string_view icon;
        TextPair title;
        std::function<QCoro::Task<void>(ContactUiContext)> action;
    };
    // The actions share one signature. Managing the categories also needs the contact repository,
    // so a lambda captures it and adds it to the call.
    const Row rows[] = {
        {"person_add", kAddContactManually, &AddContactFlow::showAddContactDialog},
        {"group_add", kCreateGroup, &AddContactFlow::showCreateGroupDialog},
        {"label_outline", kManageCategories,
         [contacts = providers.contactRepository()](ContactUiContext context) {
             return showManageCategoriesDialog(std::move(context), contacts);
         }},
    };
    for (const Row &row : rows) {
        auto *button = contact_ui::sheetRow(row.icon, row.title.in(context.strings), kMenuWhite, parts.content);
        // The action is copied into the handler because `rows` is gone by the time of a click. The
        // sheet is dismissed first so that the dialog does not open over it.
        QObject::connect(button, &QPushButton::clicked, parts.content, [sheet, context, action = row.action] {
            if (*sheet) (*sheet)->dismiss();
            detach(action(context), kTag);
        });
        parts.body->addWidget(button);
    }
    *sheet = context.overlays->showBottomSheet(parts.content);
}

QCoro::Task<void> AddContactFlow::showAddContactDialog(ContactUiContext context) {
    const auto strings = context.strings;
    // Stays false unless the add button is pressed, so closing the dialog by other means counts as
    // cancelling.
    auto confirmed = std::make_shared<bool>(false);
    auto category = std::make_shared<std::optional<QString>>();
    auto parts = contact_ui::build(kNewContact.in(strings), Typography::kTitleLarge, *context.typography, true);
    QPointer<QWidget> content = parts.content;
    content->setObjectName(QStringLiteral("addContactDialog"));
    auto *name = new TextEditingController(QString(), content);
    auto *phone = new TextEditingController(QString(), content);
    auto *nameField = context.textField(name, kName.in(strings), content);
    nameField->setObjectName(QStringLiteral("nameField"));
    auto *phoneField = context.textField(phone, kPhoneNumber.in(strings), content);
    phoneField->setObjectName(QStringLiteral("phoneField"));
    // Guides the input method only; nothing here checks the number that was typed.
    phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    parts.body->addWidget(nameField);
    parts.body->addWidget(phoneField);

    auto *categoryRow = new TapRow(content);
    categoryRow->setObjectName(QStringLiteral("categoryRow"));
    auto *line = new QHBoxLayout(categoryRow);
    line->setContentsMargins(4, 8, 4, 8);
    auto *icon = new QLabel(categoryRow);
    MaterialIcons::showIn(*icon, "label_outline", kCategoryIconPx, Qt::white);
    line->addWidget(icon);
    line->addSpacing(12);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(kCategory.in(strings), categoryRow);
    title->setStyleSheet(QStringLiteral("color: white"));
    auto *subtitle = contact_ui::greyText(categorySubtitle(*category, strings), categoryRow);
    subtitle->setObjectName(QStringLiteral("categorySubtitle"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    parts.body->addWidget(categoryRow);
    QObject::connect(categoryRow, &TapRow::clicked, content, [context, category, subtitle, strings] {
        // This coroutine captures nothing and takes all it needs as parameters. Parameters are
        // kept in the coroutine's own frame, while captures would live in a closure that is
        // destroyed when the click handler returns, with the picker still open.
        auto pick = [](ContactUiContext pickContext, std::shared_ptr<std::optional<QString>> chosen,
                       QPointer<QLabel> shown, AppLocalizations texts) -> QCoro::Task<void> {
            // The picker gets a copy, so the shared value changes only after a choice; without one
            // the earlier category stays.
            std::optional<QString> current = *chosen;
            auto choice = co_await showCategoryPicker(std::move(pickContext), std::move(current));
            if (!choice) co_return;
            *chosen = choice->name;
            // The dialog may have closed while the picker was open, in which case the label is
            // gone and only the shared value is updated.
            if (shown) shown->setText(categorySubtitle(*chosen, texts));
        };
        detach(pick(context, category, subtitle, strings), kTag);
    });

    auto *cancel = contact_ui::textButton(kCancel.in(strings), kMidGrey, content);
    auto *add = contact_ui::filledButton(kAdd.in(strings), content);
    add->setObjectName(QStringLiteral("addButton"));
    parts.actions->addWidget(cancel);
    parts.actions->addWidget(add);
    QPointer<Overlay> dialog = context.overlays->showDialog(content);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &Overlay::dismiss);
    // The flag is set before the dismissal because the coroutine resumes on the closing and then
    // reads it.
    QObject::connect(add, &QPushButton::clicked, dialog, [confirmed, dialog] {
        *confirmed = true;
        if (dialog) dialog->dismiss();
    });
    nameField->setFocus();
    // The texts are read while the dialog's content still exists: it is
    // deleted only after the dismissal has been announced.
    auto entered = std::make_shared<std::pair<QString, QString>>();
    // Connected before the coroutine suspends, so the handler is in place by the time the user can
    // close the dialog.
    QObject::connect(dialog, &Overlay::dismissed, content, [entered, name, phone] {
        *entered = {name->text(), phone->text()};
    });
    co_await overlayClosed(dialog);
    // From here on only shared values are read, not the text controllers, which belong to the
    // dialog's content. An empty result, as when nothing should be added, ends the flow without
    // storing.
    auto contact = contactToAdd(*confirmed, entered->first, entered->second, *category);
    if (!contact) co_return;
    auto services = NewContactServices::from(*context.providers);
    // The services and the contact are moved into a task of their own, so this coroutine can
    // finish without waiting for the storing.
    Contact adding = *contact;
    detach(storeNewContact(std::move(services), std::move(adding)), kTag);
}

QCoro::Task<void> AddContactFlow::showCreateGroupDialog(ContactUiContext context) {
    Providers &providers = *context.providers;
    // The repositories and the own phone number are fetched before the first suspension, so
    // `providers` is not touched after it.
    auto repository = providers.contactRepository();
    auto messages = providers.messageRepository();
    const QString myPhone = providers.session()->state().get().phone;
    auto contacts = co_await readContactsOnce(repository);
    // The overlay host can disappear while the contacts are being read; without it there is
    // nowhere to show the dialog.
    if (!context.overlays) co_return;
    const QList<Contact> candidates = groupCandidates(contacts, myPhone);
    const auto strings = context.strings;

    // Shared by the tick list, which fills it, by the check that enables the button and by the
    // click handler that sends it.
    auto ticked = std::make_shared<QStringList>();
    auto parts = contact_ui::build(kNewGroup.in(strings), Typography::kTitleLarge, *context.typography, true);
    QWidget *content = parts.content;
    content->setObjectName(QStringLiteral("createGroupDialog"));
    auto *area = new QWidget(content);
    area->setFixedHeight(kGroupContentHeight);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    auto *name = new TextEditingController(QString(), content);
    auto *nameField = context.textField(name, kGroupName.in(strings), area);
    nameField->setObjectName(QStringLiteral("groupNameField"));
    column->addWidget(nameField);
    // Made ahead of the list because `refresh` needs the button and the list needs `refresh`; it
    // joins the action row later, after the cancel button.
    auto *create = contact_ui::filledButton(kCreate.in(strings), content);
    create->setObjectName(QStringLiteral("createButton"));
    // The button depends on both the number of ticks and the name, so the same check runs when
    // either changes.
    auto refresh = [create, ticked, name] { create->setEnabled(canCreateGroup(ticked->size(), name->text())); };
    if (candidates.isEmpty()) {
        auto *empty = contact_ui::greyText(kAddContactsFirst.in(strings), area);
        empty->setObjectName(QStringLiteral("noCandidates"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty, 1);
    } else {
        // The members go to the server in the order they were ticked.
        auto *list = contact_ui::tickList(candidates, ticked, refresh, area);
        column->addWidget(list, 1);
    }
    parts.body->addWidget(area);
    QObject::connect(name, &TextEditingController::changed, content, refresh);
    // No change has been signalled yet, so the button's initial state has to be set by hand.
    refresh();

    auto *cancel = contact_ui::textButton(kCancel.in(strings), kMidGrey, content);
    parts.actions->addWidget(cancel);
    parts.actions->addWidget(create);
    QPointer<Overlay> dialog = context.overlays->showDialog(content);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &Overlay::dismiss);
    QObject::connect(create, &QPushButton::clicked, dialog,
                     [dialog, ticked, name, messages, overlays = context.overlays, strings] {
                         // The ticks and the name are read before the dismissal, since the
                         // controller goes away with the content. Outer spaces are cut: "  Family
                         // " is sent as "Family".
                         auto request = messages->requestGroup(*ticked, name->text().trimmed());
                         // The task outlives the dialog, so it is given the overlay host instead,
                         // and the message repository is held until it ends.
                         detachHolding(messages, contact_ui::tellWhenQueued(std::move(request), overlays, strings),
                                       kTag);
                         if (dialog) dialog->dismiss();
                     });
    nameField->setFocus();
    // Nothing follows, but the wait makes the task last until the dialog has closed instead of
    // ending as soon as it opens.
    co_await overlayClosed(dialog);
}

} // namespace velorin
