/*
 * Runs a DesktopTrayService against a fake window and a fake tray and checks what a user would
 * notice: the window state, the icon, tooltip and menu, and the log lines. Files, fake flags and
 * the bundled icon path have to be in place before startService, because that call builds the
 * service and runs its init. Afterwards events enter through the fakes, such as requestClose or
 * send, and the outcome is read back from the same fakes. Two parameterised suites vary whether
 * the tray accepts an icon and what the installed icon file contains.
 */
#include "infra/desktop/desktop_tray_service.h"

#include "support/fakes/fake_platform.h"
#include "support/fakes/fixed_locale.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using test::FakeTray;
using test::FakeWindowControl;
using platform::TrayEvent;
using State = FakeWindowControl::State;

// The explicit length is needed because the literal begins with a zero byte. Without it QByteArray
// would stop there and be empty, and startsWith(kIcoHeader) would hold for every file.
const QByteArray kIcoHeader("\x00\x00\x01\x00", 4);
const QString kBundledIcon = QStringLiteral(":/assets/icon/tray_icon.ico");

// A file that cannot be opened reads as empty, just like a file without bytes. Paths starting with
// :/ read from the compiled-in resources through the same call.
QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parent folder must already exist. ASSERT_TRUE returns from this helper only, so after a
// failed open the calling test still runs on, marked as failed.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class TrayServiceTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The result is 64 bytes: the 4 header bytes and 60 bytes of filler. The service accepts
        // it although it holds no real image, so tests that want the fallback must remove or
        // overwrite this file.
        writeFile(installedIcon(), kIcoHeader + QByteArray(60, '\x01'));
    }

    QString installedIcon() const { return tempPath(QStringLiteral("installed.ico")); }
    // This fixture does not create the cache folder, so the service has to make it before it can
    // extract the icon.
    QString extractedIcon() const { return tempPath(QStringLiteral("cache/velorin_tray.ico")); }

    // Takes window, tray and bundled as they are at the moment of the call, so later changes to
    // bundled have no effect on the service. The returned reference is valid until the next
    // startService or the end of the test, since m_service owns the object.
    DesktopTrayService &startService(QLocale locale = QLocale(QLocale::English)) {
        m_service = std::make_unique<DesktopTrayService>(
            window, tray, DesktopTrayService::IconSource{installedIcon(), bundled, extractedIcon()},
            std::make_shared<test::FixedLocale>(std::move(locale)));
        m_service->init();
        return *m_service;
    }

    // The id is looked up by label at the time of the click, so tests do not depend on how the
    // service numbers its items. The label must be in the language the service was started with.
    void clickMenu(const QString &label) {
        tray->send({TrayEvent::Kind::MenuItemClicked, tray->menuItemId(label)});
    }

    std::shared_ptr<FakeWindowControl> window = std::make_shared<FakeWindowControl>();
    std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
    // A member rather than the constant itself, so that a test can point the service at a resource
    // that does not exist.
    QString bundled = kBundledIcon;

private:
    // Declared last and therefore destroyed first, while the fixture still holds the window and
    // tray it works with.
    std::unique_ptr<DesktopTrayService> m_service;
};

TEST_F(TrayServiceTest, InitTurnsOnPreventCloseAndSetsTheInstalledIconTooltipAndMenu) {
    startService();
    EXPECT_TRUE(window->preventClose);
    EXPECT_EQ(tray->iconPath, installedIcon());
    EXPECT_EQ(tray->toolTip, QStringLiteral("Velorin"));
    // ASSERT instead of EXPECT, because the lines below index the menu and would read out of range
    // if it were shorter.
    ASSERT_EQ(tray->menu.size(), 3u);
    EXPECT_EQ(tray->menu[0].label, QStringLiteral("Open Velorin"));
    EXPECT_TRUE(tray->menu[0].enabled);
    EXPECT_TRUE(tray->menu[1].separator);
    EXPECT_FALSE(tray->menu[1].enabled);
    EXPECT_EQ(tray->menu[2].label, QStringLiteral("Quit"));
    // A click event carries only an id, so equal ids would make opening and quitting
    // indistinguishable.
    EXPECT_NE(tray->menu[0].id, tray->menu[2].id);
}

TEST_F(TrayServiceTest, MenuLabelsFollowTheLanguageAtInit) {
    startService(QLocale(QLocale::Czech));
    ASSERT_EQ(tray->menu.size(), 3u);
    EXPECT_EQ(tray->menu[0].label, QStringLiteral("Otevřít Velorin"));
    EXPECT_EQ(tray->menu[2].label, QStringLiteral("Ukončit"));
}

TEST_F(TrayServiceTest, CloseHidesIntoTheTrayAndTheIconOrItsMenuBringTheWindowBack) {
    startService();
    window->requestClose();
    EXPECT_EQ(window->state, State::Hidden);

    tray->send({TrayEvent::Kind::LeftButtonDown});
    EXPECT_EQ(window->state, State::Shown);
    EXPECT_TRUE(window->focused);

    // Hidden again first, so that the menu item has to bring the window back by itself instead of
    // finding it already shown.
    window->requestClose();
    clickMenu(QStringLiteral("Open Velorin"));
    EXPECT_EQ(window->state, State::Shown);
    EXPECT_TRUE(window->focused);

    // A minimised window is a different starting state from a hidden one, and the icon has to
    // restore it as well.
    window->minimize();
    tray->send({TrayEvent::Kind::LeftButtonDown});
    EXPECT_EQ(window->state, State::Shown);
}

TEST_F(TrayServiceTest, RightClickOnlyPopsUpTheMenu) {
    startService();
    // With the window hidden beforehand, a right click that wrongly opened it would change the
    // state and be noticed.
    window->requestClose();
    tray->send({TrayEvent::Kind::RightButtonDown});
    EXPECT_EQ(tray->menuPopUps, 1);
    EXPECT_EQ(window->state, State::Hidden);
}

TEST_F(TrayServiceTest, QuitDestroysTheWindowAndACloseAfterItIsNotTurnedIntoHiding) {
    auto &service = startService();
    clickMenu(QStringLiteral("Quit"));
    EXPECT_TRUE(service.isQuitting());
    EXPECT_EQ(window->state, State::Destroyed);
    // Clearing the record leaves only the calls made after quitting to be checked below.
    window->calls.clear();
    // Called directly because the fake window is already destroyed. Once isQuitting is true, the
    // close handler must no longer take its usual route of hiding the window.
    service.onWindowClose();
    EXPECT_FALSE(window->calls.contains(QStringLiteral("hide")));
}

TEST_F(TrayServiceTest, AMenuClickWithAnUnknownIdAndTheSeparatorDoNothing) {
    auto &service = startService();
    // The window is hidden so that either mistake would show: taking the id for the open item
    // would reveal the window, taking it for the quit item would destroy it.
    window->requestClose();
    tray->send({TrayEvent::Kind::MenuItemClicked, 9999});
    tray->send({TrayEvent::Kind::MenuItemClicked, tray->menu[1].id});
    EXPECT_EQ(window->state, State::Hidden);
    EXPECT_FALSE(service.isQuitting());
}

// Without an icon the user can click, a hidden window could come back only
// through a second start and the program could not be ended: the close
// button closes the program instead.
struct TrayCase {
    const char *name;
    bool trayAvailable;
    bool iconAccepted;
    // Also decides the expected isQuitting: Destroyed means that the close was treated as
    // quitting, Hidden that the program goes on running.
    State afterClose;
};

// TrayServiceTest already brings in the googletest base class, so only the parameter interface is
// added. TestWithParam would add a second copy of that base.
class CloseWithoutTray : public TrayServiceTest, public ::testing::WithParamInterface<TrayCase> {};

TEST_P(CloseWithoutTray, TheWindowIsHiddenOnlyWhenTheTrayShowsTheIcon) {
    // Both flags are set before startService, since init is where the icon is offered to the tray.
    // For IconRefused, iconAccepted is false, so failSetIcon becomes true, and the close that
    // follows must end in Destroyed with isQuitting true.
    tray->trayAvailable = GetParam().trayAvailable;
    tray->failSetIcon = !GetParam().iconAccepted;
    auto &service = startService();
    window->requestClose();
    EXPECT_EQ(window->state, GetParam().afterClose);
    EXPECT_EQ(service.isQuitting(), GetParam().afterClose == State::Destroyed);
}

INSTANTIATE_TEST_SUITE_P(DesktopTrayService, CloseWithoutTray,
                         ::testing::Values(TrayCase{"TrayWithIcon", true, true, State::Hidden},
                                           TrayCase{"NoTray", false, true, State::Destroyed},
                                           TrayCase{"IconRefused", true, false, State::Destroyed}),
                         [](const auto &info) { return std::string(info.param.name); });

// Also proves that the resource is present, since a missing one would read as empty and fail
// startsWith. The extraction tests compare their result with these same bytes.
TEST_F(TrayServiceTest, TheBundledIconIsAnIcoFile) {
    EXPECT_TRUE(fileBytes(kBundledIcon).startsWith(kIcoHeader));
}

// The installed file as found, and what the tray must get.
struct InstalledIconCase {
    const char *name;
    std::optional<QByteArray> contents; // none: no file
    const char *logged;
};

class InstalledIcon : public TrayServiceTest, public ::testing::WithParamInterface<InstalledIconCase> {};

TEST_P(InstalledIcon, AnUnusableInstalledIconIsReplacedByTheExtractedCopy) {
    // SetUp has put an acceptable icon here. It is removed first so that the case without contents
    // really starts with no file.
    QFile::remove(installedIcon());
    if (GetParam().contents) writeFile(installedIcon(), *GetParam().contents);
    // Must exist before startService, because the lines looked for are logged during init.
    test::LogCapture log;
    startService();
    EXPECT_EQ(tray->iconPath, extractedIcon());
    EXPECT_EQ(fileBytes(extractedIcon()), fileBytes(kBundledIcon));
    EXPECT_TRUE(log.contains(QString::fromLatin1(GetParam().logged))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin tray] bundled icon unusable at ") + installedIcon() +
                             QStringLiteral(", extracting from asset bundle")));
}

// Lengths are given because several contents hold zero bytes. ThreeBytes is the expected header
// cut one byte short, and CursorFile differs from it only in the third byte, 2 instead of 1, so
// neither a short file nor a near match may pass. Missing has no contents to judge and expects
// only the general message.
INSTANTIATE_TEST_SUITE_P(
    DesktopTrayService, InstalledIcon,
    ::testing::Values(InstalledIconCase{"Png", QByteArray("\x89PNG\r\n\x1a\n0000", 12), "is not an ICO file"},
                      InstalledIconCase{"ThreeBytes", QByteArray("\x00\x00\x01", 3), "is not an ICO file"},
                      InstalledIconCase{"CursorFile", QByteArray("\x00\x00\x02\x00rest", 8), "is not an ICO file"},
                      InstalledIconCase{"Missing", std::nullopt, "bundled icon unusable"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrayServiceTest, TheExtractedCopyReplacesAPlantedLinkInsteadOfWritingThroughIt) {
    // Without an installed icon the service has to extract, which is the step that meets the link.
    QFile::remove(installedIcon());
    const QString victim = tempPath(QStringLiteral("victim.txt"));
    writeFile(victim, "keep me");
    // The folder is made here because the link must be in place before the service starts.
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("cache"))));
    ASSERT_TRUE(QFile::link(victim, extractedIcon()));

    startService();
    EXPECT_EQ(tray->iconPath, extractedIcon());
    // If the service had opened the link for writing, the icon bytes would have ended up in this
    // file.
    EXPECT_EQ(fileBytes(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(extractedIcon()).isSymLink());
    EXPECT_EQ(fileBytes(extractedIcon()), fileBytes(kBundledIcon));
}

TEST_F(TrayServiceTest, WithNeitherIconUsableTheTrayStillGetsItsTooltipAndMenu) {
    QFile::remove(installedIcon());
    // Set before startService, which copies the path into the service's icon source.
    bundled = QStringLiteral(":/no/such/asset.ico");
    test::LogCapture log;
    startService();
    EXPECT_TRUE(tray->iconPath.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin tray] could not extract the tray icon: ")));
    EXPECT_EQ(tray->toolTip, QStringLiteral("Velorin"));
    EXPECT_EQ(tray->menu.size(), 3u);
}

// The end of the expected line is the fake's own error text, so the service has to pass on the
// reason it gets from the tray. A refused icon must not stop init from setting the menu.
TEST_F(TrayServiceTest, ARefusedIconIsLoggedWithItsPathAndSetUpGoesOn) {
    tray->failSetIcon = true;
    test::LogCapture log;
    startService();
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin tray] setIcon(") + installedIcon() +
                             QStringLiteral(") failed: refused by the fake")));
    EXPECT_EQ(tray->menu.size(), 3u);
}

} // namespace
} // namespace velorin
