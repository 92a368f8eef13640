/*
 * Runs the engine host window on real Win32 windows, with the stub engine behind it. A test opens
 * the window, acts on it by drawing a frame, sending a message or destroying it, then compares the
 * window's state with what the stub engine recorded. SendMessageW reaches the window procedure
 * directly, so no message loop is needed. The engine lives no longer than its window, so tests
 * fetch it through CurrentEngine() after opening. Tests that need other stub options build their
 * own embedding, since it takes them at construction.
 */
#include "program_run.h"
#include "stub_engine.h"

#include "win32/engine_host_window.h"

#include <gtest/gtest.h>

#include <velorin/platform/native_plugins.h>

namespace velorin::win32 {
namespace {

constexpr POINT kOrigin{10, 10};
constexpr SIZE kSize{640, 480};

RECT ScreenRectOf(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    return frame;
}

bool SameRect(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child) {
    // A null source window means screen coordinates. The RECT passes as two points, its top-left
    // and bottom-right corners, hence the count of 2.
    RECT frame = ScreenRectOf(child);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT *>(&frame), 2);
    return frame;
}

// The program's data folder, where the stub engine finds its app library.
EngineProject ProgramProject() {
    std::wstring folder = ProgramPath();
    folder.resize(folder.rfind(L'\\') + 1);
    return MakeEngineProject(folder + kEngineDataFolder);
}

// Asks the system itself, so the answer does not depend on the window code's own bookkeeping in
// ClassRegistered().
bool ClassIsRegistered() {
    WNDCLASSW info{};
    return GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::kClassName, &info) != 0;
}

class EngineHostWindowTest : public testing::Test {
protected:
    // Null while no engine lives, which includes the time before Open and after the window is
    // destroyed.
    HWND View() const { return m_embedding.CurrentEngine() ? GetWindow(m_window.GetHandle(), GW_CHILD) : nullptr; }

    // The messages that the fixture's tests send are not among the answered ones, so they pass the
    // engine and reach the window's own handling.
    StubEngineOptions m_options = [] {
        StubEngineOptions options;
        options.answeredMessages = {WM_USER + 5};
        options.answer = 42;
        return options;
    }();
    // The order of these members matters: the options initialise the embedding, and the window
    // comes last so that it is destroyed first, while the embedding its engine refers to still
    // exists.
    StubEngineEmbedding m_embedding{m_options};
    EngineHostWindow m_window{m_embedding, ProgramProject()};
};

TEST_F(EngineHostWindowTest, StaysHiddenUntilTheEnginesFirstFrameThenShowsNormal) {
    ASSERT_TRUE(m_window.Open(L"velorin", kOrigin, kSize));
    HWND window = m_window.GetHandle();
    EXPECT_FALSE(IsWindowVisible(window));
    ASSERT_NE(m_embedding.CurrentEngine(), nullptr);
    // Frames are not drawn by themselves here, so this call alone runs the next-frame callback
    // that shows the window.
    m_embedding.CurrentEngine()->DrawFrame();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(IsZoomed(window));
    EXPECT_FALSE(IsIconic(window));
}

TEST_F(EngineHostWindowTest, RegistersThePluginsAndEmbedsTheViewOnTheClientArea) {
    ASSERT_TRUE(m_window.Open(L"velorin", kOrigin, kSize));
    const auto &asked = m_embedding.CurrentEngine()->RegistrarsAskedFor();
    // Must stop the test on a mismatch, as the loop below indexes both lists with the same i.
    // Order counts too, not just the set of names.
    ASSERT_EQ(asked.size(), platform::kNativePluginNames.size());
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], platform::kNativePluginNames[i]);
    HWND view = View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(GetParent(view), m_window.GetHandle());
    EXPECT_TRUE(SameRect(ChildRect(view), m_window.ClientRect()));
    EXPECT_EQ(GetFocus(), view);
}

TEST_F(EngineHostWindowTest, KeepsTheViewOnTheClientAreaAndFocusedOnActivation) {
    ASSERT_TRUE(m_window.Open(L"velorin", kOrigin, kSize));
    HWND window = m_window.GetHandle();
    // 900 by 700 is the outer size; the zero position is ignored because of SWP_NOMOVE. The width
    // check below proves that the client area grew, so the view cannot match by having kept its
    // old size.
    SetWindowPos(window, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(SameRect(ChildRect(View()), m_window.ClientRect()));
    const RECT client = m_window.ClientRect();
    EXPECT_GT(client.right, 640);

    // Opening already focused the view, so focus is taken away first; otherwise the last check
    // would pass without WM_ACTIVATE doing anything.
    SetFocus(nullptr);
    ASSERT_NE(GetFocus(), View());
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(GetFocus(), View());
}

TEST_F(EngineHostWindowTest, MovesToTheSuggestedRectWhenTheDpiChanges) {
    ASSERT_TRUE(m_window.Open(L"velorin", kOrigin, kSize));
    // 800 by 600 at (100, 120), away from where the window opened. The message carries a pointer
    // to this local, which stays valid because SendMessageW returns only after handling.
    RECT suggested{100, 120, 100 + 800, 120 + 600};
    EXPECT_EQ(SendMessageW(m_window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);
    EXPECT_TRUE(SameRect(ScreenRectOf(m_window.GetHandle()), suggested));
}

TEST_F(EngineHostWindowTest, FontChangesReloadTheEnginesFonts) {
    ASSERT_TRUE(m_window.Open(L"velorin", kOrigin, kSize));
    SendMessageW(m_window.GetHandle(), WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(m_embedding.CurrentEngine()->FontReloads(), 1);
}

TEST_F(EngineHostWindowTest, AMessageTheEngineAnswersNeverReachesTheWindow) {
    StubEngineOptions options;
    options.answeredMessages = {WM_DPICHANGED, WM_FONTCHANGE};
    // Differs from the 0 that the window returns for WM_DPICHANGED itself, so the result tells who
    // answered.
    options.answer = 42;
    StubEngineEmbedding embedding(options);
    EngineHostWindow window(embedding, ProgramProject());
    ASSERT_TRUE(window.Open(L"velorin", kOrigin, kSize));
    const RECT before = ScreenRectOf(window.GetHandle());
    RECT suggested{100, 120, 900, 720};
    EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DPICHANGED, 0, reinterpret_cast<LPARAM>(&suggested)), 42);
    EXPECT_TRUE(SameRect(ScreenRectOf(window.GetHandle()), before));
    EXPECT_EQ(SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0), 42);
    EXPECT_EQ(embedding.CurrentEngine()->FontReloads(), 0);
    const auto &offered = embedding.CurrentEngine()->OfferedMessages();
    EXPECT_NE(std::find(offered.begin(), offered.end(), UINT(WM_DPICHANGED)), offered.end());
}

TEST_F(EngineHostWindowTest, DestroyingTheWindowReleasesTheEngineAndPostsQuitWithZero) {
    ASSERT_TRUE(m_window.Open(L"velorin", kOrigin, kSize));
    // Has to come before DestroyWindow, which delivers WM_DESTROY before it returns.
    m_window.SetQuitWhenDestroyed(true);
    DestroyWindow(m_window.GetHandle());
    EXPECT_EQ(m_window.GetHandle(), nullptr);
    EXPECT_EQ(m_embedding.CurrentEngine(), nullptr);
    MSG message;
    // PM_REMOVE also takes the quit message off this thread's queue, so a later test does not find
    // it.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
}

TEST_F(EngineHostWindowTest, ASecondOpenDestroysTheFirstWindow) {
    ASSERT_TRUE(m_window.Open(L"velorin", kOrigin, kSize));
    HWND first = m_window.GetHandle();
    ASSERT_TRUE(m_window.Open(L"velorin", kOrigin, kSize));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(m_window.GetHandle()));
    // Two controllers mean that the second Open built a new engine and did not carry over the
    // first.
    EXPECT_EQ(m_embedding.ControllersCreated(), 2);
}

TEST(EngineHostWindowWithoutView, FailsToOpenShowsNothingAndRegistersNoPlugin) {
    StubEngineOptions options;
    options.createsView = false;
    StubEngineEmbedding embedding(options);
    EngineHostWindow window(embedding, ProgramProject());
    EXPECT_FALSE(window.Open(L"velorin", kOrigin, kSize));
    // Holds whether the failed Open left a hidden window or no handle at all.
    EXPECT_FALSE(IsWindowVisible(window.GetHandle()));
    ASSERT_NE(embedding.CurrentEngine(), nullptr);
    EXPECT_TRUE(embedding.CurrentEngine()->RegistrarsAskedFor().empty());
}

TEST(Win32WindowClass, IsRegisteredOnceAndUnregisteredWithTheLastWindow) {
    // The class belongs to the whole process, so this also requires that earlier tests left no
    // window behind.
    ASSERT_FALSE(ClassIsRegistered());
    StubEngineEmbedding embedding;
    auto first = std::make_unique<Win32Window>(embedding);
    auto second = std::make_unique<Win32Window>(embedding);
    ASSERT_TRUE(first->Open(L"one", kOrigin, kSize));
    ASSERT_TRUE(second->Open(L"two", kOrigin, kSize));
    EXPECT_TRUE(ClassIsRegistered());
    // One window still uses the class, so it must survive until the second reset.
    first.reset();
    EXPECT_TRUE(ClassIsRegistered());
    EXPECT_TRUE(IsWindow(second->GetHandle()));
    second.reset();
    EXPECT_FALSE(ClassIsRegistered());
    EXPECT_FALSE(Win32Window::ClassRegistered());
}

} // namespace
} // namespace velorin::win32
