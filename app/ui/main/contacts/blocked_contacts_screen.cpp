/*
 * Builds the page of blocked contacts by configuring a ContactListPage with titles, a live stream
 * of contacts, a function that turns a contact into row texts, and handlers for its two signals.
 * An unblock tap only writes to the repository; no row is removed here, since the list follows the
 * stream.
 */
#include "ui/main/contacts/blocked_contacts_screen.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "data/repository/default_contact_repository.h"
#include "l10n/app_strings.h"
#include "l10n/contact_texts.h"
#include "ui/components/navigator.h"
#include "ui/main/contacts/contact_list_page.h"
#include "ui/theme/theme_constants.h"
#include "velorin_app.h"

#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin blocked]";
} // namespace

BlockedContactsScreen::BlockedContactsScreen(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root) {
    using namespace contact_texts;
    const auto strings = providers.platform().locale->strings();
    // The strings are captured by value, so the function does not depend on the constructor's
    // locals.
    auto look = [strings](const Contact &contact) {
        // A contact without a name shows its phone as the title and leaves the subtitle empty, so
        // the number does not appear twice.
        const bool named = !contact.name.isEmpty();
        ContactRowLook row;
        row.avatarSymbol = QStringLiteral("\u2298");
        row.title = named ? contact.name : contact.phone;
        row.subtitle = named ? contact.phone : QString();
        row.trailing = kUnblock.in(strings);
        row.trailingColour = kLightBlue;
        return row;
    };
    m_page = new ContactListPage(kBlocked.in(strings), kNoBlocked.in(strings), kError.in(strings),
                                 providers.blockedContactsStream(), look, *root.typography(), this);
    QPointer<VelorinApp> app = &root;
    connect(m_page, &ContactListPage::backRequested, this, [app] {
        if (app) app->navigator()->pop();
    });
    connect(m_page, &ContactListPage::trailingTapped, this,
            [contacts = providers.contactRepository()](const Contact &contact) {
                // The lambda's shared pointer keeps the repository alive for as long as the
                // connection exists.
                detachHolding(contacts, contacts->setBlocked(contact.phone, false), kTag);
            });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_page);
}

} // namespace velorin
