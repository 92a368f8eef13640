/*
 * Sets up and drives the main shell for the tests of this folder. SetUp() signs in an account and
 * builds the registry and the root window; a test then seeds its chats if it needs them, calls
 * showShell() and may change the width afterwards. The functions that touch the shell need
 * showShell() first, as the pointer is null until then.
 */
#include "shell_fixture.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/preferences.h"
#include "data/local/live_query.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/live_chat_list.h"
#include "support/wait_for.h"
#include "ui/components/navigator.h"
#include "ui/main/chat_list/app_main_screen.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "velorin_app.h"

#include <QCoreApplication>

namespace velorin::test {

void ShellTest::SetUp() {
    RegistryRootTest::SetUp();
    // The account goes into the preferences before the registry is built on them, so that it
    // starts out signed in.
    preferences->setString(QStringLiteral("phone"), kOwnPhone);
    preferences->setString(QStringLiteral("name"), QStringLiteral("Me"));
    makeRegistry();
    makeRoot();
}

void ShellTest::TearDown() {
    // The widgets hold references to the providers, so the root and whatever awaits deferred
    // deletion must go before the base class takes the registry down.
    root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RegistryRootTest::TearDown();
}

void ShellTest::seed(const QList<Contact> &chats) {
    auto contacts = providers->contactRepository();
    for (const Contact &c : chats) test::waitFor(contacts->upsertContact(c));
}

Contact ShellTest::chat(const QString &phone, const QString &name, int minutesAgo) {
    Contact c;
    c.phone = phone;
    c.name = name;
    c.lastMessage = QStringLiteral("hi");
    // Counted back from the present: 5 minutes ago is 300 seconds earlier.
    c.lastMessageTime = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
    return c;
}

ResponsiveMainShell *ShellTest::showShell(int width) {
    shell = new ResponsiveMainShell(*providers, *root);
    root->navigator()->replaceAll(shell);
    root->resize(width, 600);
    root->show();
    QCoreApplication::processEvents();
    return shell;
}

void ShellTest::resizeRoot(int width) {
    root->resize(width, 600);
    QCoreApplication::processEvents();
}

bool ShellTest::waitForChatList() {
    // The screen is asked for anew on each try, since a width change may replace it. Either a text
    // or a list widget counts, so an empty chat list also ends the wait.
    return waitUntil([&] {
        return shell->mainScreen() && providers->contactsStream()->value() != nullptr &&
               (!shell->mainScreen()->listText().isEmpty() || shell->mainScreen()->contactList());
    });
}

} // namespace velorin::test
