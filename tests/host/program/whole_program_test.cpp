/*
 * Starts the built program as a process of its own and judges it from outside: by its windows and
 * tray icons, its instance socket, its exit status and the words on a screenshot. Each test
 * returns at once when checkedInVirtualDisplay() answers true; otherwise it starts the program and
 * steers it with xdotool, close requests or the socket. The program runs alongside the test, so
 * its changes are polled for with a time limit. Only the first test calls startTrayHost(), and
 * that decides whether a close request hides the window or ends the program.
 */
#include "whole_program.h"

#include "screen_text.h"

#include "support/wait_for.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

TEST_F(WholeProgram, OneInstanceClosesIntoTheTrayComesBackOnShowAndQuitsFromTheTray) {
    if (checkedInVirtualDisplay()) return;
    startTrayHost();

    // A: the first instance, with its window active and one tray icon.
    auto first = startProgram();
    const QString window = waitForActiveWindow(1);
    ASSERT_FALSE(window.isEmpty());

    // B: ends with 0 and brings A's window back to the front.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    // The window has to be out of view before the second start: were it still viewable and active,
    // the check after that start would pass without anything having brought it back.
    ASSERT_TRUE(test::waitUntil([&] { return !isViewable(window); }, 10s));
    auto second = startProgram();
    ASSERT_TRUE(waitForExit(*second, 20s));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return isViewable(window) && isActive(window); }, 10s));
    EXPECT_EQ(programWindows().trayIcons.size(), 1);

    // A close request hides the window; the program keeps running.
    ASSERT_TRUE(requestClose(window, [&] { return !isViewable(window); }));
    EXPECT_EQ(first->state(), QProcess::Running);

    // "show" on the instance's socket brings it back.
    QLocalSocket shower;
    shower.connectToServer(instanceEndpoint());
    ASSERT_TRUE(shower.waitForConnected(10000)) << shower.errorString().toStdString();
    shower.write("show");
    EXPECT_TRUE(shower.waitForBytesWritten(10000));
    EXPECT_TRUE(test::waitUntil([&] { return isViewable(window) && isActive(window); }, 10s));

    // A connection that sends nothing is closed by the instance and changes nothing.
    ASSERT_TRUE(requestClose(window, [&] { return !isViewable(window); }));
    // The window was hidden again just before, so an instance that took a bare connection for
    // "show" would be caught by the isViewable() check below.
    QLocalSocket silent;
    silent.connectToServer(instanceEndpoint());
    ASSERT_TRUE(silent.waitForConnected(10000));
    EXPECT_TRUE(test::waitUntil([&] { return silent.state() == QLocalSocket::UnconnectedState; }, 20s))
        << "the instance left a silent connection open";
    EXPECT_FALSE(isViewable(window));
    EXPECT_EQ(first->state(), QProcess::Running);

    // The tray menu's "Quit" ends the program with 0.
    const auto windows = programWindows();
    // The click below goes to the one position in iconX and iconY, so there must be exactly one
    // icon for it to hit.
    ASSERT_EQ(windows.trayIcons.size(), 1);
    // Button 3 is the right mouse button, which opens the icon's menu.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(windows.iconX),
                                        QString::number(windows.iconY), QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Matches a line of the window tree such as "Velorin": ("velorin" "Velorin")
            // 120x80+5+5, that is title, class and size.
            static const QRegularExpression menu(QStringLiteral(R"("Velorin": \("velorin" "Velorin"\)\s+\d+x\d+\+)"));
            // One match for each tray icon and one more are taken as there without a menu. With
            // one icon the count must reach 3, since 1 + 1 < 3.
            return programWindows().trayIcons.size() + 1 <
                   runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).text.count(menu);
        },
        10s))
        << "no tray menu opened";
    // "Quit" has to be the entry that two presses of Down reach; another order of the menu entries
    // breaks this step.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(waitForExit(*first, 20s));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
}

// --start-in-tray asks for a hidden start, but no tray host runs here, so the window has to appear
// all the same.
TEST_F(WholeProgram, StartedAtLoginWithoutATrayItShowsItsWindow) {
    if (checkedInVirtualDisplay()) return;
    auto program = startProgram({QStringLiteral("--start-in-tray")});
    const QString window = waitForActiveWindow(0);
    ASSERT_FALSE(window.isEmpty()) << "nothing could bring a hidden window back";
    ASSERT_TRUE(requestClose(window, [&] { return program->state() == QProcess::NotRunning; }));
}

// The close condition waits for the process to end, not for the window to vanish: a window that is
// only hidden leaves the process running and fails the test.
TEST_F(WholeProgram, WithoutATrayTheCloseButtonEndsTheProgramInsteadOfHidingItsOnlyWindow) {
    if (checkedInVirtualDisplay()) return;
    auto program = startProgram();
    const QString window = waitForActiveWindow(0);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(requestClose(window, [&] { return program->state() == QProcess::NotRunning; }))
        << "the window was hidden with no tray to bring it back";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
}

TEST_F(WholeProgram, AnEndpointHeldByAnotherProgramIsToldToTheUserAndTheStartFails) {
    if (checkedInVirtualDisplay()) return;
    // Holds the socket and never answers.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(instanceEndpoint()).absolutePath()));
    // Has to listen before the program starts and to live until it has ended, because the
    // destructor gives the endpoint up.
    QLocalServer holder;
    ASSERT_TRUE(holder.listen(instanceEndpoint())) << holder.errorString().toStdString();

    auto program = startProgram();
    QString dialog;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto found = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                   QStringLiteral("--name"), QStringLiteral("^Velorin$")});
            // Kept outside the lambda, since the later steps use this text as one window id; they
            // count on a single visible window with that title.
            dialog = found.text.trimmed();
            return found.exitCode == 0 && !dialog.isEmpty();
        },
        30s))
        << "no message for the user";
    EXPECT_TRUE(programWindows().mainWindow.isEmpty());
    // The user is told why, in words of the dialog, not only on the terminal:
    // light words on the theme's dark ground.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // A new screenshot for each try, because a dialog can be mapped before its words are
            // painted.
            const auto shot = saveScreenAs(QStringLiteral("program_instance_endpoint_held"));
            return !shot.isEmpty() &&
                   findPhrase(wordsOnScreen(shot, screenAreaOf(dialog), Ink::Light), QStringLiteral("Velorin cannot start:"));
        },
        30s))
        << "the dialog does not say why the start fails";
    // The key press goes to the active window, so the dialog is activated first; Return then
    // closes it and lets the program end.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitForExit(*program, 20s));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 1);
}

// What only a later step needs (a location, a call, a video, a PDF) is not
// loaded before the first screen.
TEST_F(WholeProgram, TheFirstScreenLoadsNoneOfTheLibrariesOnlyALaterStepNeeds) {
    if (checkedInVirtualDisplay()) return;
    auto program = startProgram();
    ASSERT_FALSE(waitForActiveWindow(0).isEmpty());
    // Looked at only once the window is active, when the first screen has had its chance to load
    // them. EXPECT goes on after a failure, so one run names each library found.
    for (const char *library : {"libqtposition_", "libgstreamer-1.0.so", "libmedia.so", "libapp_media.so",
                                "libQt6Multimedia.so", "libQt6Pdf.so"})
        EXPECT_FALSE(hasLoaded(*program, QString::fromLatin1(library))) << library;
}

TEST_F(WholeProgram, StartedFromAnotherWorkingFolderItFindsItsAppLibrary) {
    if (checkedInVirtualDisplay()) return;
    // From the root folder, a library path relative to the working folder would not lead to the
    // build's data.
    auto program = startProgramAt(test::programPath(), QDir::rootPath());
    const QString window = waitForActiveWindow(0);
    ASSERT_FALSE(window.isEmpty()) << "the program found no app library";
    ASSERT_TRUE(requestClose(window, [&] { return program->state() == QProcess::NotRunning; }));
}

TEST_F(WholeProgram, WithoutItsAppLibraryTheStartFailsAndNoWindowIsMapped) {
    if (checkedInVirtualDisplay()) return;
    // A copy of the program with no data folder beside it.
    const QString copy = QDir(home()).filePath(QStringLiteral("velorin"));
    // QFile::copy takes the permissions along, so the copy can be started as it is.
    ASSERT_TRUE(QFile::copy(test::programPath(), copy));
    auto program = startProgramAt(copy, home());
    // Nobody answers a dialog here, so the program has to end by itself within the limit.
    ASSERT_TRUE(waitForExit(*program, 20s));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 1);
    const auto tree = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    EXPECT_FALSE(tree.text.contains(QStringLiteral("(\"velorin\" \"Velorin\")"))) << tree.text.toStdString();
}

} // namespace
} // namespace velorin::host
