/*
 * Builds a page of blocked contacts in which each row offers an unblock button. The constructor
 * gives a ContactListPage the blocked stream and a function that makes a row from a contact. A
 * click writes the new state through the contact repository and touches no row, so the page
 * changes only when the stream does.
 */
#include "ui/main/blocked_contacts_screen.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "data/repository/default_contact_repository.h"
#include "l10n/app_strings.h"
#include "l10n/contact_texts.h"
#include "ui/components/navigator.h"
#include "ui/main/contact_list_page.h"
#include "ui/main/tap_row.h"
#include "velorin_app.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin blocked]";
constexpr QRgb kPhoneGrey = 0xFF9E9E9E;
} // namespace

BlockedContactsScreen::BlockedContactsScreen(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root) {
    using namespace contact_texts;
    const auto strings = providers.platform().locale->strings();
    auto contacts = providers.contactRepository();
    auto makeRow = [contacts, strings, &root](const Contact &contact) -> QWidget * {
        auto *avatar = ContactListPage::placeholderAvatar(QStringLiteral("\u2298"), nullptr);
        auto *unblock = new QPushButton(kUnblock.in(strings));
        unblock->setObjectName(QStringLiteral("unblockButton"));
        unblock->setCursor(Qt::PointingHandCursor);
        unblock->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: #64B5F6;"
                                              " padding: 6px 10px; }"));
        // The handler keeps its own copy of the phone, since the `contact` reference may no longer
        // be valid when the button is clicked.
        QObject::connect(unblock, &QPushButton::clicked, unblock, [contacts, phone = contact.phone] {
            detachHolding(contacts, contacts->setBlocked(phone, false), kTag);
        });
        // The phone shows once per row. A contact named Ana with phone 123 gives Ana over 123,
        // while a nameless one gives 123 as the title and an empty second text.
        const bool named = !contact.name.isEmpty();
        auto *row = ContactListPage::row(avatar, named ? contact.name : contact.phone,
                                         named ? contact.phone : QString(), kPhoneGrey, unblock, *root.typography());
        // Only the button acts here.
        row->unsetCursor();
        return row;
    };
    m_page = new ContactListPage(kBlocked.in(strings), kNoBlocked.in(strings), kError.in(strings),
                                 providers.blockedContactsStream(), makeRow, *root.typography(), this);
    // Guarded, so that a back request does nothing once the app object is gone.
    QPointer<VelorinApp> app = &root;
    connect(m_page, &ContactListPage::backRequested, this, [app] {
        if (app) app->navigator()->pop();
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_page);
}

} // namespace velorin
