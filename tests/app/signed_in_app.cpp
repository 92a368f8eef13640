/*
 * Starts a signed-in program against a local relay for each test and takes it down again. SetUp
 * writes the account and its keys into the storages first, hands these same storages to the App,
 * and returns once the relay has seen the registration and the main shell exists. The helpers then
 * work on that running App, through its providers for data and by object name for widgets.
 * TearDown lets the outbox come to rest before the App goes.
 */
#include "signed_in_app.h"

#include "composition/providers/providers.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/session_update.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/utils/paths.h"
#include "core/utils/preferences.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/services/media_outbox.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "support/cached_files.h"
#include "support/fakes/fake_platform.h"
#include "support/wait_for.h"
#include "ui/auth/link_device_qr_screen.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "ui/main/settings/settings_screen.h"

#include <QCoreApplication>
#include <QLabel>

namespace velorin::test {

void SignedInApp::SetUp() {
    TempDirTest::SetUp();
    // The relay must listen first, since the endpoint below is built from its port.
    ASSERT_TRUE(relay.listen());
    preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("shared_preferences.json")));
    auto resolver = std::make_shared<WebSocketPublicKeyResolver>(secureStorage);
    // This manager ends with SetUp; the key pair reaches the App through the secure storage they
    // share.
    EncryptionKeyManager keys(resolver, secureStorage, preferences);
    test::waitFor(keys.importKeyPair(CryptoUtils::generateKeyPair()));
    // A session counts as signed in when both phone and name are stored, so neither line can go.
    preferences->setString(QStringLiteral("phone"), QString::fromLatin1(kPhone));
    preferences->setString(QStringLiteral("name"), QStringLiteral("Desk"));
    preferences->setDouble(QStringLiteral("font_scale"), 1.1);

    App::Setup setup;
    setup.preferences = preferences;
    setup.platform.secureStorage = secureStorage;
    setup.platform.localNotifications = std::make_shared<FakeLocalNotifications>();
    setup.platform.paths = Paths(tempPath(QStringLiteral("support")), tempPath(QStringLiteral("tmp")),
                                 tempPath(QStringLiteral("cache")));
    setup.platform.endpoint = ServerEndpoint::loopback(relay.port());
    setup.platform.userVerification = std::make_shared<FakeUserVerification>();
    view.resize(1000, 700);
    app = std::make_unique<App>(&view, std::move(setup));
    // Connected before the waits below run the event loop; TearDown relies on this flag.
    QObject::connect(app->providers().mediaOutbox().get(), &MediaOutbox::changed, &view,
                     [this] { outboxListed = true; });
    view.show();
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register")));
    ASSERT_TRUE(test::waitUntil(
        [&] { return app->root()->findChild<ResponsiveMainShell *>(QStringLiteral("responsiveMainShell")); }));
}

void SignedInApp::TearDown() {
    // TearDown runs even when an ASSERT ended SetUp early, and then there may be no App. The
    // result of the wait is ignored, so an outbox that never rests does not fail the test here.
    if (app) test::waitUntil([&] { return outboxListed && !app->providers().mediaOutbox()->isDraining(); });
    app.reset();
    QCoreApplication::sendPostedEvents();
}

SettingsDrawerContent *SignedInApp::openDrawer() {
    // The overlay host takes the drawer over; the pointer goes stale once the drawer closes, as
    // after a sign-out.
    auto *drawer = new SettingsDrawerContent(app->providers(), *app->root());
    app->root()->overlays()->openDrawer(drawer, 400);
    return drawer;
}

LinkDeviceQrScreen *SignedInApp::shownLinkScreen() const {
    auto *screen = app->root()->findChild<LinkDeviceQrScreen *>(QStringLiteral("linkDeviceQrScreen"));
    return screen && screen->isVisible() ? screen : nullptr;
}

QString signOutNotice(const LinkDeviceQrScreen &screen) {
    const auto *notice = screen.findChild<QLabel *>(QStringLiteral("signOutNotice"));
    return notice && notice->isVisible() ? notice->text() : QString();
}

// The message id is "m-1" whatever the room, so messageStored cannot tell two stored chats apart.
void SignedInApp::storeChat(const QString &room, bool isGroup) {
    Contact contact;
    contact.phone = room;
    contact.name = isGroup ? QStringLiteral("Hory") : QStringLiteral("Jana");
    contact.isGroup = isGroup;
    test::waitFor(app->providers().contactRepository()->upsertContact(contact));
    Message message;
    message.id = QStringLiteral("m-1");
    message.roomId = room;
    message.sender = kJana;
    message.text = QStringLiteral("ahoj");
    message.timestamp = QDateTime::currentDateTime();
    message.status = MessageStatus::delivered;
    SessionUpdate noSessions;
    test::waitFor(app->providers().messageRepository()->insertIncomingMessage(message, std::move(noSessions)));
    // Ends just this helper, hence the ASSERT_NO_FATAL_FAILURE around its calls.
    ASSERT_TRUE(messageStored());
}

bool SignedInApp::messageStored() {
    return test::waitFor(app->providers().messageRepository()->getMessageById(QStringLiteral("m-1"))).has_value();
}

QString SignedInApp::cachedFile(const QString &key) {
    return cacheNewFile(*app->providers().mediaCache(), key, tempPath(QStringLiteral("sources")));
}

} // namespace velorin::test
