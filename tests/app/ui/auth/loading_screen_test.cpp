/*
 * Drives a real LoadingScreen against a local update host and checks what the user sees at each
 * step. A test sets how the host answers, calls show(), which builds the screen and its services
 * around the host's port, and waits for the flow to reach a step before it reads the widgets.
 * Button presses come back through the recorded URLs, the done counter and the preferences. The
 * wording of the progress line is tested apart, without a screen.
 */
#include "ui/auth/installer_launcher.h"
#include "ui/auth/loading_screen.h"
#include "ui/auth/update_dialog.h"

#include "core/utils/preferences.h"
#include "l10n/app_localizations.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/manual_clock.h"
#include "support/relay/relay_update_host.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/theme/typography.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Step = LoadingFlow::Step;

// A progress above 0 wins over the byte count and is rounded to a whole per cent, a half upwards:
// 0.424 gives 42%, 0.425 gives 43%. With progress 0 the bytes are shown in units of 1,048,576 with
// one decimal, so 52,429 bytes (just over 0.05) become 0.1 MB. Both languages keep the decimal
// point.
TEST(UpdateDialogProgressLine, PerCentOnceATotalIsKnownElseMegabytesOnceAnyArrived) {
    struct Case {
        double progress;
        qint64 bytes;
        const char *english;
        const char *czech;
    };
    const Case cases[] = {
        {0, 0, "Downloading the update...", "Stahuji aktualizaci..."},
        {0, 1'572'864, "Downloading the update... 1.5 MB", "Stahuji aktualizaci... 1.5 MB"},
        {0, 52'429, "Downloading the update... 0.1 MB", "Stahuji aktualizaci... 0.1 MB"},
        {0.424, 10, "Downloading the update... 42%", "Stahuji aktualizaci... 42%"},
        {0.425, 10, "Downloading the update... 43%", "Stahuji aktualizaci... 43%"},
        {1.0, 10, "Downloading the update... 100%", "Stahuji aktualizaci... 100%"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UpdateDialog::progressLine(AppLocalizationsEn(), c.progress, c.bytes), QString::fromUtf8(c.english));
        EXPECT_EQ(UpdateDialog::progressLine(AppLocalizationsCs(), c.progress, c.bytes), QString::fromUtf8(c.czech));
    }
}

// verify returns no text while open returns one, so a download can run to its end without a test
// ever starting a program.
class NoInstallerHere : public InstallerLauncher {
public:
    std::optional<QString> verify(const QString &) override { return std::nullopt; }
    std::optional<QString> open(const QString &) override { return QStringLiteral("no program"); }
};

class LoadingScreenTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The host has to listen before show(), which reads its port. Its version 1.4.3+143 is
        // newer than the 1.4.2 with build 142 given there, so the flow arrives at the offer unless
        // a test silences the host.
        ASSERT_TRUE(host.listen());
        host.setVersionFile(QByteArray("1.4.3+143"));
        host.setInstaller(QByteArray(2'000'000, 'x'));
    }

    // A null launcher makes the dialog offer the download page instead of a download. The returned
    // screen is usable only as long as root lives.
    LoadingScreen *show(std::shared_ptr<InstallerLauncher> launcher) {
        LoadingFlow::Services services;
        services.preferences = preferences;
        services.endpoint = ServerEndpoint::loopback(host.port());
        services.package = PackageInfo{QStringLiteral("1.4.2"), QStringLiteral("142")};
        services.temporaryDir = tempDir();
        services.launcher = std::move(launcher);
        services.openUrl = [this](const QUrl &url) { opened.append(url); };
        services.clock = std::make_shared<test::ManualClock>(1'760'000'000'000);
        services.locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
        auto *screen = new LoadingScreen(std::move(services), LoadingFlow::Timing{}, [this] { ++done; }, typography);
        root = test::darkRootWith(screen, QSize(1000, 700));
        root->show();
        return screen;
    }

    QPushButton *button(const char *name) { return root->findChild<QPushButton *>(QString::fromLatin1(name)); }

    test::RelayUpdateHost host;
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(
        tempPath(QStringLiteral("shared_preferences.json")), Preferences::Timing{1h, 1h});
    StateValue<double> fontScale{1.0};
    Typography typography{fontScale};
    // Declared after the typography, so the widgets that were given it are destroyed first.
    std::unique_ptr<QWidget> root;
    QList<QUrl> opened;
    int done = 0;
};

TEST_F(LoadingScreenTest, TheSplashIsTheBlueBubbleOnBlack) {
    // A silent host gives the flow no answer, which keeps the splash up while its pixels are read.
    // The second point lies 10 pixels above the middle of the 1000 by 700 window, inside the
    // bubble.
    host.setSilent(true);
    show(std::make_shared<NoInstallerHere>());
    const QImage shot = root->grab().toImage();
    test::saveScreenshot(root.get(), QStringLiteral("loading_screen_splash"));
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(500, 340), QColor::fromRgb(0xFF0D47A1));
}

TEST_F(LoadingScreenTest, TheOfferShowsOverTheScrimAndAFailedDownloadOffersTryAgain) {
    auto *screen = show(std::make_shared<NoInstallerHere>());
    ASSERT_TRUE(test::waitUntil([&] { return screen->flow().step() == Step::updateAvailable; }));
    test::saveScreenshot(root.get(), QStringLiteral("update_dialog_offer"));
    const QImage shot = root->grab().toImage();
    // 54 % black over the black splash stays black; over the bubble it darkens it.
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::black));
    EXPECT_EQ(button("updateButton")->text(), QStringLiteral("Update"));

    host.setInstallerPause(-1);
    // Set once the offer is up and before the press, so that the download is what meets the 404.
    host.setInstallerStatuses(std::nullopt, 404);
    button("updateButton")->click();
    ASSERT_TRUE(test::waitUntil([&] { return screen->flow().errorText().has_value(); }));
    test::saveScreenshot(root.get(), QStringLiteral("update_dialog_error"));
    EXPECT_EQ(button("updateButton")->text(), QStringLiteral("Try again"));
    button("laterButton")->click();
    // Later ends the flow even after an error, and stores the full version string, build number
    // included, as the snoozed one.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(preferences->getString(QStringLiteral("update_snoozed_version")), QStringLiteral("1.4.3+143"));
}

TEST_F(LoadingScreenTest, ADownloadShowsItsProgressWithoutButtons) {
    // Without a length no per cent can be worked out, so the line falls back to megabytes; the
    // pause after 1,572,864 of the 2,000,000 bytes holds it at 1.5 MB for the checks.
    host.setSendInstallerLength(false);
    host.setInstallerPause(1'572'864);
    auto *screen = show(std::make_shared<NoInstallerHere>());
    ASSERT_TRUE(test::waitUntil([&] { return screen->flow().step() == Step::updateAvailable; }));
    button("updateButton")->click();
    ASSERT_TRUE(test::waitUntil([&] { return screen->flow().bytesReceived() == 1'572'864; }));
    test::saveScreenshot(root.get(), QStringLiteral("update_dialog_downloading"));
    EXPECT_EQ(root->findChild<QLabel *>(QStringLiteral("progressLine"))->text(),
              QStringLiteral("Downloading the update... 1.5 MB"));
    EXPECT_FALSE(button("updateButton")->isVisible());
    EXPECT_FALSE(button("laterButton")->isVisible());
    host.releaseInstaller();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->flow().isDownloading(); }));
}

TEST_F(LoadingScreenTest, WithoutAnInstallerTheDialogOffersTheDownloadPage) {
    auto *screen = show(nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return screen->flow().step() == Step::updateAvailable; }));
    test::saveScreenshot(root.get(), QStringLiteral("update_dialog_download_page"));
    EXPECT_EQ(button("updateButton")->text(), QStringLiteral("Open the download page"));
    button("updateButton")->click();
    // The address is built on the endpoint the screen was given, and it is opened once; the
    // installer must not be fetched as well.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:%1/update-guide").arg(host.port()))});
    EXPECT_FALSE(screen->flow().isDownloading());
    EXPECT_EQ(host.count(QStringLiteral("GET"), test::RelayUpdateHost::kInstallerPath), 0);
}

} // namespace
} // namespace velorin
