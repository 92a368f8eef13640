/*
 * Builds a page of archived contacts where each one can be unarchived or have its chat opened. The
 * constructor hands a ContactListPage the archived stream together with a function that turns one
 * contact into a row. The unarchive button only writes to the contact repository and leaves the
 * rows alone, so what the page lists follows from the stream and not from the click.
 */
#include "ui/main/archived_contacts_screen.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "data/repository/default_contact_repository.h"
#include "l10n/app_strings.h"
#include "l10n/contact_texts.h"
#include "ui/chat/chat_screen.h"
#include "ui/components/navigator.h"
#include "ui/main/contact_list_page.h"
#include "ui/main/tap_row.h"
#include "velorin_app.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin archived]";
constexpr QRgb kCategoryBlue = 0xFF64B5F6;

} // namespace

ArchivedContactsScreen::ArchivedContactsScreen(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root) {
    using namespace contact_texts;
    // This copy is taken once and the rows use it too, so the language stays the one the page was
    // built with.
    const auto strings = providers.platform().locale->strings();
    auto contacts = providers.contactRepository();
    // The click and back handlers test this guarded pointer, which turns null when the app object
    // is destroyed.
    QPointer<VelorinApp> app = &root;
    auto makeRow = [contacts, app, strings, &root](const Contact &contact) -> QWidget * {
        auto *avatar = ContactListPage::placeholderAvatar(
            contact.isGroup ? QStringLiteral("\U0001F465") : QStringLiteral("\U0001F464"), nullptr);
        auto *unarchive = new QPushButton(QStringLiteral("\u21A5"));
        unarchive->setObjectName(QStringLiteral("unarchiveButton"));
        unarchive->setToolTip(kUnarchive.in(strings));
        unarchive->setCursor(Qt::PointingHandCursor);
        unarchive->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: #9E9E9E;"
                                                " font-size: 22px; padding: 4px 8px; }"));
        // The phone is copied because `contact` refers to the row function's argument, which may
        // be gone by the time of a click.
        QObject::connect(unarchive, &QPushButton::clicked, unarchive, [contacts, phone = contact.phone] {
            detachHolding(contacts, contacts->setArchived(phone, false), kTag);
        });
        // A contact without a name is titled with its phone, and one without a category passes an
        // empty second text.
        auto *row = ContactListPage::row(avatar, contact.name.isEmpty() ? contact.phone : contact.name,
                                         contact.category.value_or(QString()), kCategoryBlue, unarchive,
                                         *root.typography());
        // Opening the chat leaves it archived.
        QObject::connect(row, &TapRow::clicked, row, [app, contact] {
            if (!app) return;
            auto *chat = new ChatScreen(contact);
            QObject::connect(chat, &UnavailablePage::backRequested, chat, [app] {
                if (app) app->navigator()->pop();
            });
            app->navigator()->push(chat);
        });
        return row;
    };
    m_page = new ContactListPage(kArchived.in(strings), kNoArchived.in(strings), kError.in(strings),
                                 providers.archivedContactsStream(), makeRow, *root.typography(), this);
    connect(m_page, &ContactListPage::backRequested, this, [app] {
        if (app) app->navigator()->pop();
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_page);
}

} // namespace velorin
