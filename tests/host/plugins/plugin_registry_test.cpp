/*
 * Checks what the Linux registration puts into a plugin registry and how the registry answers
 * calls. Facilities are looked up by their interface type and method channels by name. A plugin
 * with nothing behind it on Linux still gets a channel, whose calls fail with a fixed error, while
 * a channel nobody registered fails with an error naming the call. The last tests cover the file
 * opener, which refuses by a missing file or by the kind of file.
 */
#include "linux/main_window.h"
#include "plugins/file_opener/desktop_file_opener.h"
#include "plugins/linux_plugins.h"
#include "plugins/unsupported_facility.h"
#include "support/wait_for.h"

#include <velorin/platform/accent_color.h>
#include <velorin/platform/auth_token_source.h>
#include <velorin/platform/connectivity.h>
#include <velorin/platform/desktop_notifier.h>
#include <velorin/platform/file_opener.h>
#include <velorin/platform/gallery_saver.h>
#include <velorin/platform/local_notifications.h>
#include <velorin/platform/location_service.h>
#include <velorin/platform/permissions.h>
#include <velorin/platform/plugin_registry.h>
#include <velorin/platform/ring_alert.h>
#include <velorin/platform/secure_storage.h>
#include <velorin/platform/share_sheet.h>
#include <velorin/platform/tray.h>
#include <velorin/platform/user_verification.h>
#include <velorin/platform/webrtc.h>
#include <velorin/platform/window_control.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velorin::host {
namespace {

TEST(LinuxPlugins, RegistersEveryFacility) {
    MainWindow window;
    platform::PluginRegistry registry;
    registerLinuxPlugins(registry, &window);
    EXPECT_NE(registry.get<platform::SecureStorage>(), nullptr);
    EXPECT_NE(registry.get<platform::FileOpener>(), nullptr);
    EXPECT_NE(registry.get<platform::DesktopNotifier>(), nullptr);
    EXPECT_NE(registry.get<platform::LocalNotifications>(), nullptr);
    EXPECT_NE(registry.get<platform::Connectivity>(), nullptr);
    EXPECT_NE(registry.get<platform::WindowControl>(), nullptr);
    EXPECT_NE(registry.get<platform::Tray>(), nullptr);
    auto verification = registry.get<platform::UserVerification>();
    // An assertion that stops the test, because the pointer is used on the next line. The same
    // goes for the others of its kind below.
    ASSERT_NE(verification, nullptr);
    EXPECT_EQ(verification->kind(), platform::VerificationKind::password);
    auto auth = registry.get<platform::AuthTokenSource>();
    ASSERT_NE(auth, nullptr);
    // Right after registration nobody is signed in, and asking for a token then gives an empty
    // answer instead of waiting for a sign-in.
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_FALSE(test::waitFor(auth->currentIdToken()).has_value());
    // Granted from the start, with no request made before.
    EXPECT_EQ(registry.get<platform::Permissions>()->status(platform::Permissions::Device::Microphone),
              platform::Permissions::Status::Granted);
    EXPECT_TRUE(registry.get<platform::AccentColor>()->accentColor().isValid());
    auto location = registry.get<platform::LocationService>();
    ASSERT_NE(location, nullptr);
    // Linux asks no consent of its own for the location.
    EXPECT_EQ(test::waitFor(location->checkPermission()), platform::LocationService::Permission::granted);
    EXPECT_EQ(test::waitFor(location->requestPermission()), platform::LocationService::Permission::granted);
}

TEST(LinuxPlugins, RegistersTheNativePluginsInTheirFixedOrderAndALackingOneAnswersUnsupported) {
    MainWindow window;
    platform::PluginRegistry registry;
    // Compared as a whole, so both the order and the number of names count. A plugin added to the
    // registration needs its name here, at the same place.
    const std::vector<std::string> expected = {
        "connectivity", "dropped_files", "accent_color", "file_dialogs", "auth_bridge", "core_bridge",
        "secure_storage", "webrtc", "gallery_saver", "location", "user_verification", "notifications",
        "permissions", "display_info", "share", "tray", "url_launcher", "window_control"};
    EXPECT_EQ(registerLinuxPlugins(registry, &window), expected);
    EXPECT_TRUE(registry.get<platform::WebRtc>());
    // The ring alert has no name of its own in the list above, so it needs this check of its own.
    EXPECT_TRUE(registry.get<platform::RingAlert>());
    EXPECT_TRUE(registry.get<platform::GallerySaver>());
    // Sharing is lacking in both ways: the lookup by type gives null, and its channel, called
    // below, answers that it is unsupported.
    EXPECT_FALSE(registry.get<platform::ShareSheet>());
    for (const char *lacking : {"dropped_files", "file_dialogs", "core_bridge", "display_info", "share"}) {
        const QString channel = QStringLiteral("velorin/") + QString::fromLatin1(lacking);
        // Checked before the call because an unregistered channel fails too. Only a registered one
        // may give the exact error compared below.
        ASSERT_TRUE(registry.hasMethodChannel(channel)) << lacking;
        // The method name does not matter: a lacking plugin turns down whatever it is asked.
        const auto result = test::waitFor(registry.invokeMethod(channel, QStringLiteral("any"), {}));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, unsupportedFacilityError(QString::fromLatin1(lacking)));
    }
}

TEST(PluginRegistry, AChannelWithoutANativeSideFailsNamingIt) {
    platform::PluginRegistry registry;
    // Nothing is registered here. The call still completes, with a failed result instead of an
    // exception, and its error names both the channel and the method.
    auto result = test::waitFor(registry.invokeMethod(QStringLiteral("velorin/security"), QStringLiteral("enable"), {}));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("velorin/security")));
    EXPECT_TRUE(result.error.contains(QStringLiteral("enable")));
}

TEST(PluginRegistry, AChannelWithAHandlerAnswers) {
    platform::PluginRegistry registry;
    // The handler is a coroutine that takes its arguments by reference. It uses them before any
    // suspension, while they still exist; a handler that awaits something first would have to copy
    // them.
    registry.setMethodCallHandler(QStringLiteral("echo"), [](const QString &method, const QVariant &args)
                                      -> QCoro::Task<platform::MethodCallResult> {
        co_return platform::MethodCallResult::success(method + args.toString());
    });
    // The handler joins the method and its argument, so "a" and "b" give "ab" only if both arrive,
    // and in their own places.
    auto result = test::waitFor(registry.invokeMethod(QStringLiteral("echo"), QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.value.toString(), QStringLiteral("ab"));
}

TEST(DesktopFileOpener, RefusesAMissingFile) {
    MainWindow window;
    platform::PluginRegistry registry;
    registerLinuxPlugins(registry, &window);
    EXPECT_FALSE(registry.get<platform::FileOpener>()->openFile(QStringLiteral("/nonexistent/a & b.pdf")));
}

TEST(DesktopFileOpener, NeverOpensAKindOffTheSafeList) {
    QTemporaryDir folder;
    DesktopFileOpener opener;
    // The last suffix decides: doc.pdf.sh counts as sh, whatever stands before it. A name without
    // a suffix, or one that ends in a dot and so has an empty one, is refused as well.
    for (const char *name : {"run.sh", "setup.exe", "app.desktop", "page.html", "doc.pdf.sh", "noextension", "doc.pdf."}) {
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(name));
        QFile file(path);
        // The file is really created, so a refusal comes from its name and not from its absence,
        // as in the test above.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_FALSE(opener.openFile(path)) << name;
    }
}

} // namespace
} // namespace velorin::host
