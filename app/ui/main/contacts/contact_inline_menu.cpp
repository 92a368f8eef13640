/*
 * Shows the actions for one contact as a column of buttons and carries out the one that is
 * clicked. The entries come from contactMenuEntries(), and each button passes its action to
 * trigger(). Editing the name, choosing a category and muting first ask in a dialog or picker,
 * with the menu still open, and close it after an answer; the other actions close it before they
 * start. Closing means clearing the expanded phone in the shared UI settings, after which this
 * object may be deleted, so longer work uses copies or checks a QPointer.
 */
#include "ui/main/contacts/contact_inline_menu.h"

#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "data/repository/default_contact_repository.h"
#include "l10n/app_strings.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/category_picker.h"
#include "ui/main/contacts/contact_actions.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/main/contacts/contact_ui_context.h"
#include "ui/main/contacts/edit_name_dialog.h"
#include "ui/main/contacts/mute_picker.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "velorin_app.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin contacts]";
constexpr QRgb kPanel = 0xFF1A1A1A;
constexpr int kDividerInset = 40;
constexpr int kEdgeRoom = 4;
constexpr double kLabelPx = 15;

QPushButton *menuButton(const ContactMenuEntry &entry, QWidget *parent) {
    auto *button = new QPushButton(entry.label, parent);
    button->setObjectName(QStringLiteral("inlineMenuButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                         " padding: 14px 0; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(QColor::fromRgba(entry.color).name(), cssColor(kHoverFill)));
    return button;
}

// The inset comes from the margins of a wrapping strip, because the line itself fills whatever
// width its layout gives it. With no vertical margins the strip needs just the 1 px of the line.
QWidget *blackDivider(QWidget *parent) {
    auto *strip = new QWidget(parent);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(kDividerInset, 0, kDividerInset, 0);
    auto *line = new QFrame(strip);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: black"));
    row->addWidget(line);
    return strip;
}

} // namespace

ContactInlineMenu::ContactInlineMenu(Providers &providers, VelorinApp &root, Contact contact, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root), m_contact(std::move(contact)),
      m_clock(Clock::system()) {
    setObjectName(QStringLiteral("contactInlineMenu"));
    // A QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the panel colour off the child widgets.
    setStyleSheet(QStringLiteral("#contactInlineMenu { background: %1; }").arg(QColor::fromRgba(kPanel).name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, kEdgeRoom, 0, kEdgeRoom);
    column->setSpacing(0);
    // Needs the column to be installed as layout() and `m_clock` to be set, so it comes last.
    showEntries();
}

// The entries are rebuilt because the mute label depends on the time. `clock` must not be null:
// showEntries() reads it at once.
void ContactInlineMenu::setClock(std::shared_ptr<const Clock> clock) {
    m_clock = std::move(clock);
    showEntries();
}

void ContactInlineMenu::showEntries() {
    auto *column = static_cast<QVBoxLayout *>(layout());
    // takeAt() hands over the layout item but leaves its widget alive as a child of the menu, so
    // both are deleted here. The buttons die immediately, which is why this must not run from
    // inside one of their click handlers.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_entries = contactMenuEntries(m_contact, m_clock->now(), m_providers.platform().locale->strings());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // Dividers go between entries only: six entries get five.
        if (i > 0) column->addWidget(blackDivider(this));
        auto *button = menuButton(m_entries[i], this);
        m_root.typography()->apply(button, kLabelPx);
        // The action is captured by value, as `m_entries` is replaced on the next rebuild.
        connect(button, &QPushButton::clicked, this, [this, action = m_entries[i].action] { trigger(action); });
        column->addWidget(button);
    }
}

// Deletes nothing itself; it changes the setting that says which row is expanded.
void ContactInlineMenu::close() {
    m_providers.uiSettings()->expandedContactPhone().set(std::nullopt);
}

void ContactInlineMenu::trigger(ContactMenuAction action) {
    using Action = ContactMenuAction;
    // Copied before anything closes the menu, so that the actions after close() do not have to
    // read members of an object that may be gone.
    auto services = ContactActionServices::from(m_providers);
    const QPointer<OverlayHost> overlays = m_root.overlays();
    const auto strings = m_providers.platform().locale->strings();
    const Contact contact = m_contact;
    // These cases return before the common close(). The first three close the menu themselves once
    // their dialog has been answered; a dismissed dialog leaves it open.
    switch (action) {
    case Action::editName:
        detach(editName(), kTag);
        return;
    case Action::chooseCategory:
        detach(changeCategory(), kTag);
        return;
    case Action::mute:
        detach(changeMute(), kTag);
        return;
    case Action::close:
        close();
        return;
    default:
        break;
    }
    // The rest close the menu first: it may be gone by the time they end.
    close();
    switch (action) {
    case Action::leaveGroup:
        // Leaving a group and deleting a contact report whether their frame left now, so they go
        // through tellWhenQueued(), which tells the user when it has to wait.
        detach(contact_ui::tellWhenQueued(contact_actions::leaveGroup(services, contact.phone), overlays, strings), kTag);
        break;
    case Action::deleteContact:
        detach(contact_ui::tellWhenQueued(contact_actions::deleteContact(services, contact), overlays, strings), kTag);
        break;
    case Action::deleteConversation:
        detach(contact_actions::deleteConversation(services, contact.phone), kTag);
        break;
    case Action::toggleBlock:
        detach(contact_actions::toggleBlocked(services, contact), kTag);
        break;
    case Action::clearCategory:
        // The repository is handed over together with the task started on it. Passing no category
        // is what clears the current one.
        detachHolding(services.contacts, services.contacts->setCategory(contact.phone, std::nullopt), kTag);
        break;
    case Action::archive:
        detachHolding(services.contacts, services.contacts->setArchived(contact.phone, true), kTag);
        break;
    default:
        break;
    }
}

// `self` is made before the first wait and checked after each one, before any member is touched.
// The contact is copied into the coroutine so that the rename applies to the one the dialog
// showed. The menu closes only when rename() reports success and otherwise stays open.
QCoro::Task<void> ContactInlineMenu::editName() {
    QPointer self(this);
    auto context = ContactUiContext::of(m_providers, m_root);
    const Contact contact = m_contact;
    Contact shown = contact;
    auto text = co_await showEditNameDialog(std::move(context), std::move(shown));
    if (!self || !text) co_return;
    auto services = ContactActionServices::from(m_providers);
    Contact renaming = contact;
    QString name = *text;
    auto renamed = co_await contact_actions::rename(std::move(services), std::move(renaming), std::move(name));
    if (self && renamed) close();
}

QCoro::Task<void> ContactInlineMenu::changeCategory() {
    QPointer self(this);
    auto context = ContactUiContext::of(m_providers, m_root);
    std::optional<QString> current = m_contact.category;
    auto choice = co_await showCategoryPicker(std::move(context), std::move(current));
    // No choice at all means the picker was left without an answer, and the category stays as it
    // is.
    if (!self || !choice) co_return;
    auto contacts = m_providers.contactRepository();
    std::optional<QString> category = choice->name;
    // Started before close(), while `m_contact` can still be read. The result is not awaited, so
    // the menu closes without waiting for the change to be stored.
    detachHolding(contacts, contacts->setCategory(m_contact.phone, std::move(category)), kTag);
    close();
}

QCoro::Task<void> ContactInlineMenu::changeMute() {
    QPointer self(this);
    auto strings = m_providers.platform().locale->strings();
    // Read once, so that the picker's times and the question whether the contact is muted rest on
    // the same instant.
    const QDateTime now = m_clock->now();
    auto choice = co_await showMutePicker(m_root.overlays(), m_root.typography(), strings, now, m_contact.isMuted(now));
    if (!self || !choice) co_return;
    auto contacts = m_providers.contactRepository();
    std::optional<QDateTime> until = choice->until;
    detachHolding(contacts, contacts->setMutedUntil(m_contact.phone, std::move(until)), kTag);
    close();
}

} // namespace velorin
