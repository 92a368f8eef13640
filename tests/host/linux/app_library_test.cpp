/*
 * Loads the app's shared library as the host does and checks that it starts in a given view, stops
 * again, and explains a failure. The registry and the view are declared before the library in each
 * test, so they outlive it.
 */
#include "linux/app_library.h"
#include "support/build_paths.h"

#include <velorin/platform/app_entry.h>
#include <velorin/platform/plugin_registry.h>

#include <QWidget>
#include <gtest/gtest.h>

namespace velorin::host {
namespace {

TEST(AppLibrary, LoadsTheLibraryAndStartsItInTheView) {
    platform::PluginRegistry registry;
    QWidget view;
    AppLibrary library(test::appLibraryPath());
    ASSERT_TRUE(library.start(registry, &view)) << library.errorString().toStdString();
    EXPECT_TRUE(library.isRunning());
    EXPECT_FALSE(view.findChildren<QWidget *>().isEmpty());
    library.stop();
    EXPECT_FALSE(library.isRunning());
    // Stopping also takes the app's widgets out of the view, while the view itself stays with its
    // owner.
    EXPECT_TRUE(view.findChildren<QWidget *>().isEmpty());
}

TEST(AppLibrary, RefusesALibraryOfAnotherInterfaceVersion) {
    platform::PluginRegistry registry;
    QWidget view;
    AppLibrary library(test::appLibraryPath());
    // Asking for one version above the host's own makes the good library the mismatched one, so no
    // second build is needed.
    EXPECT_FALSE(library.start(registry, &view, platform::kAppAbiVersion + 1));
    EXPECT_TRUE(library.errorString().contains(QStringLiteral("refused")));
    EXPECT_FALSE(library.isRunning());
}

TEST(AppLibrary, SaysWhyAMissingLibraryCannotStart) {
    platform::PluginRegistry registry;
    QWidget view;
    AppLibrary library(QStringLiteral("/nonexistent/data/libapp.so"));
    EXPECT_FALSE(library.claimSingleInstance({}).has_value());
    EXPECT_FALSE(library.errorString().isEmpty());
    EXPECT_FALSE(library.start(registry, &view));
    EXPECT_FALSE(library.errorString().isEmpty());
}

} // namespace
} // namespace velorin::host
