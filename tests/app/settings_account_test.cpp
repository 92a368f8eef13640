#include "app.h"

#include "composition/providers/ui_providers.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/crypto/session_update.h"
#include "core/utils/paths.h"
#include "core/utils/preferences.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/services/media_outbox.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/relay/relay_server.h"
#include "support/shown_overlays.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/auth/link_device_qr_screen.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "ui/main/settings/privacy_dialogs.h"
#include "ui/main/settings/settings_item.h"
#include "ui/main/settings/settings_screen.h"
#include "velorin_app.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

constexpr const char *kPhone = "420111222333";

// The signed-in program with its settings drawer open, over the local relay.
class SettingsAccountTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("shared_preferences.json")));
        auto resolver = std::make_shared<WebSocketPublicKeyResolver>(secureStorage);
        EncryptionKeyManager keys(resolver, secureStorage, preferences);
        test::waitFor(keys.importKeyPair(CryptoUtils::generateKeyPair()));
        preferences->setString(QStringLiteral("phone"), QString::fromLatin1(kPhone));
        preferences->setString(QStringLiteral("name"), QStringLiteral("Desk"));
        preferences->setDouble(QStringLiteral("font_scale"), 1.1);

        App::Setup setup;
        setup.preferences = preferences;
        setup.platform.secureStorage = secureStorage;
        setup.platform.localNotifications = std::make_shared<test::FakeLocalNotifications>();
        setup.platform.paths = Paths(tempPath(QStringLiteral("support")), tempPath(QStringLiteral("tmp")),
                                     tempPath(QStringLiteral("cache")));
        setup.platform.endpoint = ServerEndpoint::loopback(relay.port());
        setup.platform.userVerification = std::make_shared<test::FakeUserVerification>();
        view.resize(1000, 700);
        app = std::make_unique<App>(&view, std::move(setup));
        QObject::connect(app->providers().mediaOutbox().get(), &MediaOutbox::changed, &view,
                         [this] { outboxListed = true; });
        view.show();
        ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register")));
        ASSERT_TRUE(test::waitUntil([&] { return app->root()->findChild<ResponsiveMainShell *>(QStringLiteral("responsiveMainShell")); }));
    }

    void TearDown() override {
        if (app) test::waitUntil([&] { return outboxListed && !app->providers().mediaOutbox()->isDraining(); });
        app.reset();
        QCoreApplication::sendPostedEvents();
    }

    SettingsDrawerContent *openDrawer() {
        auto *drawer = new SettingsDrawerContent(app->providers(), *app->root());
        app->root()->overlays()->openDrawer(drawer, 400);
        return drawer;
    }

    template <typename T>
    T *topDialog() const {
        return qobject_cast<T *>(test::topDialogContent(*app->root()->overlays()));
    }

    QString notice() const { return test::shownNotice(*app->root()->overlays()); }

    bool linkScreenShown() const {
        auto *screen = app->root()->findChild<LinkDeviceQrScreen *>(QStringLiteral("linkDeviceQrScreen"));
        return screen && screen->isVisible();
    }

    test::RelayServer relay;
    std::shared_ptr<test::FakeSecureStorage> secureStorage = std::make_shared<test::FakeSecureStorage>();
    std::shared_ptr<Preferences> preferences;
    QWidget view;
    std::unique_ptr<App> app;
    bool outboxListed = false;
};

TEST_F(SettingsAccountTest, SigningOutLeadsToTheLinkScreenWithTheLocalDataGoneAndCancelChangesNothing) {
    auto *drawer = openDrawer();
    drawer->item(QStringLiteral("Sign out"))->tap();
    auto *confirmation = topDialog<AlertDialog>();
    ASSERT_NE(confirmation, nullptr);
    confirmation->findChild<QPushButton *>(QStringLiteral("cancelSignOut"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(preferences->getString(QStringLiteral("phone")), QString::fromLatin1(kPhone));
    EXPECT_TRUE(secureStorage->entries.contains(QStringLiteral("ec_private_key_base64")));
    EXPECT_TRUE(drawer->isVisible());
    EXPECT_FALSE(linkScreenShown());

    drawer->item(QStringLiteral("Sign out"))->tap();
    topDialog<AlertDialog>()->findChild<QPushButton *>(QStringLiteral("confirmSignOut"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return linkScreenShown(); }));
    EXPECT_FALSE(preferences->contains(QStringLiteral("phone")));
    EXPECT_FALSE(secureStorage->entries.contains(QStringLiteral("ec_private_key_base64")));
    EXPECT_FALSE(app->providers().uiSettings()->isLoggedIn().get());
    EXPECT_TRUE(test::waitUntil([&] { return app->root()->findChild<SettingsDrawerContent *>() == nullptr; }));
}

TEST_F(SettingsAccountTest, DeletingAllDataRemovesTheMessagesAndKeepsContactsKeysAndSettings) {
    auto messages = app->providers().messageRepository();
    auto contacts = app->providers().contactRepository();
    Contact jana;
    jana.phone = QStringLiteral("420777000111");
    jana.name = QStringLiteral("Jana");
    test::waitFor(contacts->upsertContact(jana));
    Message message;
    message.id = QStringLiteral("m-1");
    message.roomId = jana.phone;
    message.sender = jana.phone;
    message.text = QStringLiteral("ahoj");
    message.timestamp = QDateTime::currentDateTime();
    message.status = MessageStatus::delivered;
    SessionUpdate noSessions;
    test::waitFor(messages->insertIncomingMessage(message, std::move(noSessions)));
    ASSERT_TRUE(test::waitFor(messages->getMessageById(QStringLiteral("m-1"))).has_value());

    auto *drawer = openDrawer();
    drawer->item(QStringLiteral("Delete all data"))->tap();
    auto *wipe = topDialog<NukeDataDialog>();
    ASSERT_NE(wipe, nullptr);
    wipe->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(test::waitFor(messages->getMessageById(QStringLiteral("m-1"))).has_value()) << "cancel deletes nothing";

    drawer->item(QStringLiteral("Delete all data"))->tap();
    topDialog<NukeDataDialog>()->confirmButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return notice() == QStringLiteral("All data has been deleted."); }));
    EXPECT_FALSE(test::waitFor(messages->getMessageById(QStringLiteral("m-1"))).has_value());
    const auto kept = test::waitFor(contacts->getContact(jana.phone));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->name, QStringLiteral("Jana"));
    EXPECT_TRUE(secureStorage->entries.contains(QStringLiteral("ec_private_key_base64")));
    EXPECT_EQ(preferences->getDouble(QStringLiteral("font_scale")), 1.1);
    EXPECT_EQ(preferences->getString(QStringLiteral("phone")), QString::fromLatin1(kPhone));
    EXPECT_TRUE(drawer->isVisible());
}

} // namespace
} // namespace velorin
