/*
 * Lets XdgAutostartEntry write, read back and delete a desktop file under a temporary
 * configuration folder, and checks both the file text and the reported state. setEnabled and
 * isEnabled deliver their results asynchronously, so they go through test::waitFor. An entry reads
 * as on only if the Exec line in its [Desktop Entry] group is the command the program would write
 * itself and no other key switches it off. The remaining tests cover the quoting of that command
 * and the choice of the configuration folder.
 */
#include "infra/desktop/launch_at_startup.h"

#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class LaunchAtStartupTest : public test::TempDirTest {
protected:
    // The space in the name exercises paths with blanks. The folder is not created here, so
    // switching on has to create it together with its autostart subfolder.
    QString configHome() { return tempPath(QStringLiteral("config home")); }
    QString entryText() {
        QFile file(configHome() + QStringLiteral("/autostart/velorin.desktop"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Needs the autostart folder to exist, so a successful setEnabled(true) has to come first.
    void writeEntry(const QString &text) {
        QFile file(configHome() + QStringLiteral("/autostart/velorin.desktop"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
};

TEST_F(LaunchAtStartupTest, SwitchingOnWritesAQuotedCommandWithTheTrayArgumentAndTwiceLeavesItAsItWas) {
    XdgAutostartEntry entry(configHome(), QStringLiteral("/opt/Velorin app/velorin"));
    EXPECT_FALSE(test::waitFor(entry.isEnabled()));

    EXPECT_TRUE(test::waitFor(entry.setEnabled(true)));
    EXPECT_TRUE(test::waitFor(entry.isEnabled()));
    const QString text = entryText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    // The line breaks on both sides make sure that this is the whole line, with nothing before
    // Exec and nothing after the argument.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/Velorin app/velorin\" --start-in-tray\n")))
        << text.toStdString();

    EXPECT_TRUE(test::waitFor(entry.setEnabled(false)));
    EXPECT_FALSE(test::waitFor(entry.isEnabled()));
    // Switching off deletes the file rather than leaving one marked as disabled.
    EXPECT_FALSE(QFileInfo::exists(entry.entryPath()));
    // Off twice is still off.
    EXPECT_TRUE(test::waitFor(entry.setEnabled(false)));
}

TEST_F(LaunchAtStartupTest, ExecQuotingEscapesWhatTheLauncherWouldInterpret) {
    // Quotes, dollar signs, backticks and backslashes each get a backslash. A percent sign is
    // doubled instead, because it starts a field code in an Exec line: 100%u must become 100%%u,
    // or the launcher would replace %u.
    const struct {
        const char *path;
        const char *quoted;
    } cases[] = {
        {"/usr/bin/velorin", "\"/usr/bin/velorin\""},
        {"/home/jan/My Apps/velorin", "\"/home/jan/My Apps/velorin\""},
        {"/tmp/a\"b", "\"/tmp/a\\\"b\""},
        {"/tmp/$HOME/`x`", "\"/tmp/\\$HOME/\\`x\\`\""},
        {"/tmp/back\\slash", "\"/tmp/back\\\\slash\""},
        {"/tmp/100%u", "\"/tmp/100%%u\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XdgAutostartEntry::quoteExecArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.quoted))
            << c.path;

    // The string escapes of the file come on top: each backslash is doubled,
    // and reading it back undoes that.
    XdgAutostartEntry entry(configHome(), QStringLiteral("/tmp/back\\slash"));
    EXPECT_TRUE(test::waitFor(entry.setEnabled(true)));
    // The path has one backslash, quoting makes it two and the file's string escapes make it four,
    // which this C++ literal spells as eight.
    EXPECT_TRUE(entryText().contains(QStringLiteral("Exec=\"/tmp/back\\\\\\\\slash\" --start-in-tray")))
        << entryText().toStdString();
    // Reading has to undo the escapes before comparing, otherwise the program would not recognise
    // its own entry.
    EXPECT_TRUE(test::waitFor(entry.isEnabled()));
}

TEST_F(LaunchAtStartupTest, AnEntryForAnotherCommandOrSwitchedOffByTheDesktopReadsAsOff) {
    XdgAutostartEntry entry(configHome(), QStringLiteral("/opt/velorin/velorin"));
    // Besides giving a valid starting point, this creates the folder that writeEntry needs.
    ASSERT_TRUE(test::waitFor(entry.setEnabled(true)));
    writeEntry(QStringLiteral("[Desktop Entry]\nType=Application\nExec=/opt/velorin/velorin\n"));
    EXPECT_FALSE(test::waitFor(entry.isEnabled())) << "the bare path of an older entry";
    // The command matches here and in the next entry, so only the extra key can turn the answer to
    // off.
    writeEntry(QStringLiteral("[Desktop Entry]\nExec=\"/opt/velorin/velorin\" --start-in-tray\nHidden=true\n"));
    EXPECT_FALSE(test::waitFor(entry.isEnabled()));
    writeEntry(QStringLiteral(
        "[Desktop Entry]\nExec=\"/opt/velorin/velorin\" --start-in-tray\nX-GNOME-Autostart-enabled=false\n"));
    EXPECT_FALSE(test::waitFor(entry.isEnabled()));
    // The right Exec line under another group does not count: the reader has to keep track of the
    // group it is in.
    writeEntry(QStringLiteral("[Other]\nExec=\"/opt/velorin/velorin\" --start-in-tray\n"));
    EXPECT_FALSE(test::waitFor(entry.isEnabled()));
    // Switching on again puts the program's own entry back.
    EXPECT_TRUE(test::waitFor(entry.setEnabled(true)));
    EXPECT_TRUE(test::waitFor(entry.isEnabled()));
}

TEST_F(LaunchAtStartupTest, AFolderThatCannotBeWrittenLeavesItOff) {
    // A plain file in the place of the configuration folder makes creating anything below it
    // impossible. Unlike removed write permissions, this also stops a user with full rights.
    QFile blocker(configHome());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostartEntry entry(configHome(), QStringLiteral("/opt/velorin/velorin"));
    EXPECT_FALSE(test::waitFor(entry.setEnabled(true)));
    EXPECT_FALSE(test::waitFor(entry.isEnabled()));
}

// The environment belongs to the whole process, so the old value is kept and put back. The checks
// use EXPECT, which does not return early, so the restoring line is reached even after a failure.
TEST(LaunchAtStartup, TheConfigurationFolderFollowsXdgConfigHome) {
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/cfg");
    EXPECT_EQ(XdgAutostartEntry::userConfigHome(), QStringLiteral("/srv/cfg"));
    // A relative value is ignored and the default below the home folder is used, exactly as when
    // the variable is unset.
    qputenv("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(XdgAutostartEntry::userConfigHome(), QDir::homePath() + QStringLiteral("/.config"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XdgAutostartEntry::userConfigHome(), QDir::homePath() + QStringLiteral("/.config"));
    // Without an earlier value the variable simply stays unset, as the steps above left it.
    if (!before.isEmpty()) qputenv("XDG_CONFIG_HOME", before);
}

} // namespace
} // namespace velorin
