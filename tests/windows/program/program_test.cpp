/*
 * Runs the built program as a separate process and checks the trace lines and exit code it leaves.
 * Tests that need no special setup share one plain run, started before the first test of the
 * suite. Others start their own run with arguments, another working folder, no view, a lone copy
 * of the program or a changed DPI setting. The stub engine writes the trace, and ProgramRun
 * collects it once the process has ended.
 */
#include "program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin::win32 {
namespace {

// Gives two lowercase digits per byte, high half first, so 0xE2 becomes "e2". The loop takes
// unsigned char because a negative char would index outside the digits. It must match the encoding
// the stub engine uses for its argument lines.
std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Each start of a program under wine is slow: one plain start serves the
// checks that need nothing special.
class Program : public testing::Test {
protected:
    static void SetUpTestSuite() { s_plain = new ProgramRun(ProgramRun::Start(ProgramPath(), L"")); }
    static void TearDownTestSuite() {
        delete s_plain;
        s_plain = nullptr;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite; read-only, so that tests sharing
    // the run cannot affect one another.
    static const ProgramRun &Plain() { return *s_plain; }

private:
    static ProgramRun *s_plain;
};

ProgramRun *Program::s_plain = nullptr;

TEST_F(Program, ShowsItsWindowAtTheFirstFrameAndEndsWithZeroWhenTheWindowIsDestroyed) {
    EXPECT_EQ(Plain().exitCode, 0u);
    EXPECT_TRUE(Plain().Has("first-frame shown=1"));
}

TEST_F(Program, HandsTheEngineTheArgumentsAfterTheProgramPath) {
    EXPECT_TRUE(Plain().LinesStartingWith("argument ").empty());
    ASSERT_EQ(Plain().LinesStartingWith("engine ").size(), 1u);

    // An argument that is not well-formed UTF-16 keeps its place as "".
    // "Open with" names a file by its full path, quoted where it has a space.
    const std::wstring arguments = std::wstring(L"a \"b c\" ") + wchar_t(0xD800) + L" \u20AC" +
                                   L" \"C:\\Users\\Eva\\Pictures\\photo 1.jpg\"";
    // 0xD800 is half of a surrogate pair with no partner, so it arrives as an empty string in
    // third place instead of shifting the later arguments. The euro sign U+20AC arrives as the
    // UTF-8 bytes E2 82 AC.
    const ProgramRun run = ProgramRun::Start(ProgramPath(), arguments);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.LinesStartingWith("argument "),
              (std::vector<std::string>{Hex("a"), Hex("b c"), "", Hex("\xE2\x82\xAC"),
                                        Hex("C:\\Users\\Eva\\Pictures\\photo 1.jpg")}));
}

TEST_F(Program, RegistersTheNativePluginsInTheirFixedOrder) {
    const std::vector<std::string> expected = {
        "connectivity", "dropped_files", "accent_color", "file_dialogs", "auth_bridge", "core_bridge",
        "secure_storage", "webrtc", "gallery_saver", "location", "user_verification", "notifications",
        "permissions", "display_info", "share", "tray", "url_launcher", "window_control"};
    // Compares whole lists, so a missing, extra or moved plugin fails the test.
    EXPECT_EQ(Plain().LinesStartingWith("plugin "), expected);
}

TEST_F(Program, ReadsItsVersionFromItsVersionBlock) {
    EXPECT_EQ(Plain().LinesStartingWith("version "), std::vector<std::string>{VELORIN_VERSION});
}

TEST_F(Program, RunsAwareOfEachMonitorsDpi) {
    // 2 is the value of DPI_AWARENESS_PER_MONITOR_AWARE.
    EXPECT_EQ(Plain().LinesStartingWith("dpi-awareness "), std::vector<std::string>{"2"});
}

TEST_F(Program, WithoutAnEngineViewEndsWithOneAndShowsNothing) {
    const ProgramRun run = ProgramRun::Start(ProgramPath(), L"", {}, true);
    EXPECT_EQ(run.exitCode, 1u);
    // The engine is created before the view is found missing, so its line appears, but the start
    // ends before any plugin is registered.
    EXPECT_EQ(run.LinesStartingWith("engine ").size(), 1u);
    EXPECT_TRUE(run.LinesStartingWith("plugin ").empty());
    EXPECT_TRUE(run.LinesStartingWith("first-frame").empty());
}

TEST_F(Program, WithoutItsAppLibraryEndsWithOneAndShowsNothing) {
    TemporaryFolder folder;
    const std::wstring copy = folder.Path() + L"\\velorin.exe";
    // Only the executable is copied, so there is no data folder beside it and the stub finds no
    // app library.
    ASSERT_TRUE(CopyFileW(ProgramPath().c_str(), copy.c_str(), FALSE));
    const ProgramRun run = ProgramRun::Start(copy, L"");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.LinesStartingWith("no-app-library ").size(), 1u);
    EXPECT_TRUE(run.LinesStartingWith("plugin ").empty());
    EXPECT_TRUE(run.LinesStartingWith("first-frame").empty());
}

TEST_F(Program, FindsItsDataFolderBesideItselfFromAnotherWorkingFolder) {
    const ProgramRun run = ProgramRun::Start(ProgramPath(), L"", L"C:\\");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.LinesStartingWith("no-app-library").empty());
    const auto engines = run.LinesStartingWith("engine ");
    ASSERT_EQ(engines.size(), 1u);
    std::wstring program = ProgramPath();
    // Cuts the path at its last backslash and drops that too, leaving the program's folder.
    program.resize(program.rfind(L'\\'));
    std::string expected;
    // Narrows unit by unit, which equals UTF-8 only while the build path is plain ASCII.
    for (wchar_t c : program) expected += static_cast<char>(c);
    EXPECT_EQ(engines[0], expected + "\\data\\app.dll");
}

// The window's place and size in 96-DPI units, scaled for the monitor.
TEST_F(Program, OpensItsWindowScaledForTheMonitorsDpi) {
    struct Case {
        DWORD logPixels;
        const char *window;
    };
    // At 120 DPI the factor is 1.25: 10 becomes 12.5 and is cut to 12, and 1280 by 720 becomes
    // 1600 by 900. At 144 it is 1.5, giving 15 and 1920 by 1080.
    const Case cases[] = {{96, "10 10 1280 720"}, {120, "12 12 1600 900"}, {144, "15 15 1920 1080"}};
    for (const Case &each : cases) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD,
                                  &each.logPixels, sizeof(each.logPixels)),
                  ERROR_SUCCESS);
        // Started anew for each case, after the value is set, so that the new process runs under
        // that DPI.
        const ProgramRun run = ProgramRun::Start(ProgramPath(), L"");
        EXPECT_EQ(run.LinesStartingWith("window "), std::vector<std::string>{each.window}) << each.logPixels;
    }
    // The registry value outlives the test, so 96 is put back for the runs that follow.
    const DWORD standard = 96;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &standard,
                    sizeof(standard));
}

} // namespace
} // namespace velorin::win32
