/*
 * Runs the real program in a test home folder and checks two borders between local users: who may
 * read its files, and whose running instance a second start reaches. The first test starts the
 * program on a fresh profile, then again after old, open files were planted there, and reads the
 * permission bits from disk. The second gives another user id its own home and environment and has
 * both users start the program twice.
 */
#include "whole_program.h"

#include "support/wait_for.h"
#include "support/build_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// Qt also reports User bits, which describe whoever asks; masking with these two sets leaves them
// out, so a folder of mode 0700 compares equal to kOwnerAll.
constexpr QFileDevice::Permissions kGroupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions kOwnerAll = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// What an earlier version left: the profile and the cache readable by every
// user, a photo on its way out among them.
void plantOldProfile(const QString &home) {
    const QString data = home + QStringLiteral("/.local/share/Velorin/Velorin");
    const QString cache = home + QStringLiteral("/.cache/Velorin/Velorin");
    // Qt writes a mode as four hex digits, for owner, current user, group and others: 0x7755 is
    // 0755 on disk and 0x6644 is 0644.
    const auto open = QFileDevice::Permissions(0x7755);
    const auto readable = QFileDevice::Permissions(0x6644);
    for (const QString &folder : {data + QStringLiteral("/media_cache"), cache + QStringLiteral("/tmp")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        // Opens each level from the deepest folder up and stops before the home folder itself,
        // which does not start with home plus a slash: media_cache, both Velorin folders, share,
        // then .local.
        for (QString at = folder; at.startsWith(home + QLatin1Char('/')); at = QFileInfo(at).absolutePath())
            QFile::setPermissions(at, open);
    }
    for (const QString &file : {data + QStringLiteral("/media_cache/m1__0.jpg"), data + QStringLiteral("/notes.txt"),
                                cache + QStringLiteral("/tmp/opt_1.jpg")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
        out.close();
        QFile::setPermissions(file, readable);
    }
}

// Every folder and file of the program under `root` that others could reach.
QStringList reachableByOthers(const QString &root) {
    QStringList open;
    // The iterator lists what lies below root but not root itself, so the caller checks that
    // folder on its own.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // permissions() of a link answers for its target, which may lie outside the program's
        // folders.
        if (entry.isSymLink()) continue;
        // A folder must be exactly 0700: 0755 fails for its group and other bits, 0500 for the
        // missing owner write bit. A file only has to be without group and other bits, so 0600 and
        // 0400 both pass.
        const bool wrong = entry.isDir() ? (entry.permissions() & (kGroupOrOthers | kOwnerAll)) != kOwnerAll
                                         : (entry.permissions() & kGroupOrOthers) != QFileDevice::Permissions();
        if (wrong) open.append(entry.filePath());
    }
    return open;
}

// After a start, every folder of the program is 0700 and every file 0600,
// whether the profile was fresh or left open by an earlier version, and
// nothing of the program lies in the shared temporary folder.
TEST_F(WholeProgram, AfterAStartTheProgramsFilesAreItsUsersAlone) {
    if (checkedInVirtualDisplay()) return;
    const QString shared = home() + QStringLiteral("/shared-tmp");
    ASSERT_TRUE(QDir().mkpath(shared));
    setVariable(QStringLiteral("TMPDIR"), shared);
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "an old profile" : "a fresh profile");
        if (old) plantOldProfile(home());
        auto program = startProgram();
        const QString window = waitForActiveWindow(0);
        ASSERT_FALSE(window.isEmpty());
        for (const char *folder : {"/.local/share/Velorin", "/.cache/Velorin"}) {
            const QString root = home() + QLatin1String(folder) + QStringLiteral("/Velorin");
            EXPECT_TRUE(QFileInfo(root).isDir()) << folder;
            EXPECT_EQ(QFileInfo(root).permissions() & (kGroupOrOthers | kOwnerAll), kOwnerAll) << folder;
            EXPECT_EQ(reachableByOthers(root), QStringList()) << folder;
        }
        EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.cache/Velorin/Velorin/tmp/opt_1.jpg")))
            << "the private folder was not swept";
        EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // Waits for the process to end, so the next round's start does not meet a running instance
        // and hand over to it.
        ASSERT_TRUE(requestClose(window, [&] { return program->state() == QProcess::NotRunning; }));
    }
}

// Another local user, under setpriv: neither user's start reaches the
// other's instance, and each user's second start still raises that user's
// own first one. The other user's program runs without a display.
TEST_F(WholeProgram, TwoLocalUsersNeverMeetAtTheSingleInstanceGuard) {
    if (checkedInVirtualDisplay()) return;
    const QString otherHome = home() + QStringLiteral("/other-user");
    ASSERT_TRUE(QDir().mkpath(otherHome));
    const auto asOther = [&](const QStringList &command) {
        // HOME and XDG_RUNTIME_DIR point to the other user's own folder; the removed variables,
        // when set, could lead its program to the first user's session bus or folders.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), otherHome);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherHome);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        environment.remove(QStringLiteral("XDG_CACHE_HOME"));
        return startProcess(QStringLiteral("setpriv"),
                            QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                        QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                                command,
                            environment);
    };
    const auto probe = runTool(QStringLiteral("setpriv"),
                               {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("test"),
                                QStringLiteral("-x"), test::programPath()});
    // The probe runs test -x as the other user, so it fails both when the id cannot be changed and
    // when that user cannot reach the program.
    if (!probe.finished || probe.exitCode != 0)
        GTEST_SKIP() << "setpriv cannot start the program as another user here (needs root and a build folder "
                        "others may read)";
    ASSERT_EQ(runTool(QStringLiteral("chown"), {QStringLiteral("65534:65534"), otherHome}).exitCode, 0);
    // The other user's home lies inside this one, so this folder must let others pass through.
    ASSERT_TRUE(QFile::setPermissions(home(), QFileDevice::Permissions(0x7755)));

    auto first = startProgram();
    const QString window = waitForActiveWindow(0);
    ASSERT_FALSE(window.isEmpty());

    // The other user's start runs as a first instance of its own.
    auto other = asOther({test::programPath()});
    const QString otherEndpoint = otherHome + QStringLiteral("/velorin/instance");
    // The wait also ends when the process does, so a failed start is reported by the next check at
    // once instead of after 60 seconds.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(otherEndpoint) || other->state() != QProcess::Running; }, 60s));
    EXPECT_EQ(other->state(), QProcess::Running) << "the other user's start ended";
    EXPECT_EQ(first->state(), QProcess::Running);

    // Each user's second start raises that user's own instance and ends with 0.
    auto otherSecond = asOther({test::programPath()});
    // A start that became an instance of its own would go on running and miss this limit.
    ASSERT_TRUE(waitForExit(*otherSecond, 60s));
    EXPECT_EQ(otherSecond->exitCode(), 0);
    // Minimised first and seen to be hidden, so that the window counts as raised only if something
    // brings it back afterwards.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    ASSERT_TRUE(test::waitUntil([&] { return !isViewable(window); }, 10s));
    auto second = startProgram();
    ASSERT_TRUE(waitForExit(*second, 60s));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return isViewable(window); }, 10s));
    EXPECT_EQ(other->state(), QProcess::Running);
    EXPECT_EQ(first->state(), QProcess::Running);

    stop(*other);
    ASSERT_TRUE(requestClose(window, [&] { return first->state() == QProcess::NotRunning; }));
}

} // namespace
} // namespace velorin::host
