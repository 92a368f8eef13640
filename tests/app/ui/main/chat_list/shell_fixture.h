#pragma once

#include "support/registry/registry_fixture.h"

#include <QList>

#include <memory>

namespace velorin {
class ResponsiveMainShell;
class VelorinApp;
struct Contact;
} // namespace velorin

namespace velorin::test {

// The registry over a test database with "Me" (420111222333) signed in, a
// root as the program has it, and the shell as its page.
class ShellTest : public RegistryRootTest {
protected:
    static inline const QString kOwnPhone = QStringLiteral("420111222333");

    void SetUp() override;
    void TearDown() override;

    // Stores the chats; the list shows them in order of their last message.
    void seed(const QList<Contact> &chats);
    static Contact chat(const QString &phone, const QString &name, int minutesAgo = 0);
    // The shell as the root's page, the root `width` × 600 and shown.
    ResponsiveMainShell *showShell(int width);
    void resizeRoot(int width);
    // Until the list screen shows its first chat list.
    bool waitForChatList();

    ResponsiveMainShell *shell = nullptr;
};

} // namespace velorin::test
