/*
 * Checks the tray icon and its menu without a click on a real desktop tray. The icon is loaded
 * from a file, with a reason given on failure. Menu entries carry ids handed out by the tray, and
 * a click comes back to the listener as an event with the id of its entry.
 */
#include "plugins/tray/system_tray.h"
#include "support/build_paths.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <gtest/gtest.h>

namespace velorin::host {
namespace {

using platform::TrayEvent;

class SystemTrayTest : public test::TempDirTest {};

TEST_F(SystemTrayTest, TakesTheIcoFileAndRefusesAFileWithoutAnImage) {
    SystemTray tray;
    QString error;
    // The icon as installed beside the program.
    const QString installed =
        QFileInfo(test::appLibraryPath()).dir().filePath(QStringLiteral("assets/icon/tray_icon.ico"));
    EXPECT_TRUE(tray.setIcon(installed, &error)) << error.toStdString();

    const QString text = tempPath(QStringLiteral("not-an-icon.ico"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text, no image");
    file.close();
    // The suffix is right but the content is not an image, so the content has to decide. The error
    // names the file.
    EXPECT_FALSE(tray.setIcon(text, &error));
    EXPECT_TRUE(error.contains(text));
    EXPECT_FALSE(tray.setIcon(tempPath(QStringLiteral("missing.ico")), &error));
}

TEST_F(SystemTrayTest, AMenuItemClickReachesTheListenerWithItsId) {
    SystemTray tray;
    std::vector<TrayEvent> events;
    tray.setListener([&](TrayEvent event) { events.push_back(event); });
    const int show = tray.nextMenuItemId();
    // The separator takes an id as well, so ids do not match positions among the clickable
    // entries.
    const int separator = tray.nextMenuItemId();
    const int quit = tray.nextMenuItemId();
    // Each entry gives its id, label, whether it is a separator and whether it is enabled.
    tray.setContextMenu({{show, QStringLiteral("Open Velorin"), false, true},
                         {separator, QString(), true, false},
                         {quit, QStringLiteral("Quit"), false, true}});

    const QList<QAction *> actions = tray.contextMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[1]->isEnabled());
    // trigger() activates the action as a click would. Only one event may come, with the id of the
    // third entry.
    actions[2]->trigger();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TrayEvent::Kind::MenuItemClicked);
    EXPECT_EQ(events[0].menuItemId, quit);
}

} // namespace
} // namespace velorin::host
