/*
 * Lists the archived contacts on a ContactListPage, to which it supplies the live source and the
 * look of a row. The page's signals drive the rest: back pops the navigator, a tap on the trailing
 * symbol clears the archived flag, and a tap elsewhere on the row opens the chat.
 */
#include "ui/main/contacts/archived_contacts_screen.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "data/repository/default_contact_repository.h"
#include "l10n/app_strings.h"
#include "l10n/contact_texts.h"
#include "ui/chat/chat_screen.h"
#include "ui/components/navigator.h"
#include "ui/main/contacts/contact_list_page.h"
#include "ui/theme/theme_constants.h"
#include "velorin_app.h"

#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin archived]";
} // namespace

ArchivedContactsScreen::ArchivedContactsScreen(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root) {
    using namespace contact_texts;
    const auto strings = providers.platform().locale->strings();
    // The strings are captured by value because the page keeps this function and calls it for
    // later repaints, long after the constructor has returned.
    auto look = [strings](const Contact &contact) {
        ContactRowLook row;
        row.avatarSymbol = contact.isGroup ? QStringLiteral("\U0001F465") : QStringLiteral("\U0001F464");
        row.title = contact.name.isEmpty() ? contact.phone : contact.name;
        // Without a category the subtitle is empty, and the row then shows the title alone,
        // centred vertically.
        row.subtitle = contact.category.value_or(QString());
        row.subtitleColour = kLightBlue;
        row.trailing = QStringLiteral("\u21A5");
        row.trailingIsSymbol = true;
        row.trailingTooltip = kUnarchive.in(strings);
        return row;
    };
    m_page = new ContactListPage(kArchived.in(strings), kNoArchived.in(strings), kError.in(strings),
                                 providers.archivedContactsStream(), look, *root.typography(), this);
    // Tracks the root window so that a signal arriving after its deletion is ignored.
    QPointer<VelorinApp> app = &root;
    connect(m_page, &ContactListPage::backRequested, this, [app] {
        if (app) app->navigator()->pop();
    });
    // Only starts the write: the row leaves when the store's list drops it.
    connect(m_page, &ContactListPage::trailingTapped, this,
            [contacts = providers.contactRepository()](const Contact &contact) {
                // The handler holds the repository itself, and the detached write keeps it alive
                // until it is done.
                detachHolding(contacts, contacts->setArchived(contact.phone, false), kTag);
            });
    // Opening the chat leaves it archived.
    connect(m_page, &ContactListPage::rowTapped, this, [app, &providers](const Contact &contact) {
        // Here `providers` is captured by reference, so it must outlive this screen.
        if (app) ChatScreen::push(providers, *app, contact);
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_page);
}

} // namespace velorin
