#pragma once

#include "app.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/relay/relay_server.h"
#include "support/shown_overlays.h"
#include "support/temp_dir.h"
#include "ui/components/overlay_host.h"
#include "velorin_app.h"

#include <QWidget>

#include <memory>

namespace velorin {
class LinkDeviceQrScreen;
class Preferences;
class SettingsDrawerContent;
} // namespace velorin

namespace velorin::test {

// What the link screen says after a sign-out that left cached files, before
// their paths.
inline const QString kSignedOutWithFilesLeft =
    QStringLiteral("Signed out. These cached files could not be deleted; you can delete them yourself:\n");
// The notice of the link screen as the user sees it: empty while hidden.
QString signOutNotice(const LinkDeviceQrScreen &screen);

// The program signed in as a linked device, over the local relay with fakes
// only for the facilities of the operating system: registered with the
// relay, its main screens shown.
class SignedInApp : public TempDirTest {
public:
    // The signed-in account's, and a contact's.
    static constexpr const char *kPhone = "420111222333";
    inline static const QString kJana = QStringLiteral("420777000111");

protected:
    void SetUp() override;
    void TearDown() override;

    SettingsDrawerContent *openDrawer();
    template <typename T>
    T *topDialog() const {
        return qobject_cast<T *>(topDialogContent(*app->root()->overlays()));
    }
    QString notice() const { return shownNotice(*app->root()->overlays()); }
    // The device-link screen when the root shows it.
    LinkDeviceQrScreen *shownLinkScreen() const;
    bool linkScreenShown() const { return shownLinkScreen() != nullptr; }
    // The file the program's media cache keeps for `key`, copied in from a
    // new file; empty when it could not be cached.
    QString cachedFile(const QString &key);
    // The chat `room` (a group when `isGroup`) with Jana's message "m-1".
    void storeChat(const QString &room, bool isGroup = false);
    bool messageStored();

    RelayServer relay;
    std::shared_ptr<FakeSecureStorage> secureStorage = std::make_shared<FakeSecureStorage>();
    std::shared_ptr<Preferences> preferences;
    QWidget view;
    std::unique_ptr<App> app;
    bool outboxListed = false;
};

} // namespace velorin::test
