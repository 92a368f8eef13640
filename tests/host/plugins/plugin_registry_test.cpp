#include "linux/main_window.h"
#include "plugins/linux_plugins.h"
#include "support/wait_for.h"

#include <velorin/platform/auth_token_source.h>
#include <velorin/platform/connectivity.h>
#include <velorin/platform/desktop_notifier.h>
#include <velorin/platform/file_opener.h>
#include <velorin/platform/plugin_registry.h>
#include <velorin/platform/secure_storage.h>
#include <velorin/platform/tray.h>
#include <velorin/platform/window_control.h>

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
    EXPECT_NE(registry.get<platform::Connectivity>(), nullptr);
    EXPECT_NE(registry.get<platform::WindowControl>(), nullptr);
    EXPECT_NE(registry.get<platform::Tray>(), nullptr);
    auto auth = registry.get<platform::AuthTokenSource>();
    ASSERT_NE(auth, nullptr);
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_FALSE(test::waitFor(auth->currentIdToken()).has_value());
}

TEST(PluginRegistry, AChannelWithoutANativeSideFailsNamingIt) {
    platform::PluginRegistry registry;
    auto result = test::waitFor(registry.invokeMethod(QStringLiteral("velorin/security"), QStringLiteral("enable"), {}));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("velorin/security")));
    EXPECT_TRUE(result.error.contains(QStringLiteral("enable")));
}

TEST(PluginRegistry, AChannelWithAHandlerAnswers) {
    platform::PluginRegistry registry;
    registry.setMethodCallHandler(QStringLiteral("echo"), [](const QString &method, const QVariant &args)
                                      -> QCoro::Task<platform::MethodCallResult> {
        co_return platform::MethodCallResult::success(method + args.toString());
    });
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

} // namespace
} // namespace velorin::host
