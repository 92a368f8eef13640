/*
 * Plays the engine for the host program and writes what the host does with it to a trace file. The
 * embedding creates a controller, which owns an engine and a view; creating the engine traces the
 * library, version, arguments and DPI awareness. A redraw request sets a timer on the view's
 * window, and its callback finds the engine through the window's user data and draws one frame.
 * Drawing runs the host's frame callback, traces the window's state and may then ask the window to
 * close. The options come from environment variables or from the code that builds the embedding.
 */
#include "stub_engine.h"

#include "win32/engine_project.h"
#include "win32/launch_arguments.h"
#include "win32/version_block.h"

#include <shellscalingapi.h>

#include <cstdio>

namespace velorin::win32 {

namespace {

// Names the timer on the view's window; asking again before it fires resets that timer instead of
// adding a second.
constexpr UINT_PTR kFrameTimer = 1;

std::wstring Variable(const wchar_t *name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    // Unset, empty and too long all give an empty string. When the buffer is too small the call
    // returns the size needed, here more than 1024, and the buffer must not be used.
    if (length == 0 || length >= 1024) return {};
    return std::wstring(value, length);
}

std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

class StubView : public EngineView {
public:
    explicit StubView(StubEngine *engine) {
        // Parked under the message-only window until the host adopts it.
        m_window = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        // Lets the timer callback, which receives only a window handle, get back to the engine.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
    }
    ~StubView() override { DestroyWindow(m_window); }
    HWND GetNativeWindow() const override { return m_window; }

private:
    HWND m_window;
};

// Owns the engine and the view of one window. Without the app library both stay null, and with
// createsView off only the view does, so the host can be tested against either failure.
class StubController : public EngineViewController {
public:
    StubController(StubEngineEmbedding &embedding, const EngineProject &project, const StubEngineOptions &options)
        : m_options(options) {
        if (GetFileAttributesW(project.appLibraryPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
            embedding.Trace("no-app-library " + WideToUtf8(project.appLibraryPath.c_str()));
            return;
        }
        m_engine = std::make_unique<StubEngine>(embedding, project);
        if (options.createsView) m_view = std::make_unique<StubView>(m_engine.get());
    }

    Engine *GetEngine() override { return m_engine.get(); }
    EngineView *GetView() override { return m_view.get(); }
    void ForceRedraw() override {
        // Does nothing unless frames are to be drawn by themselves, and needs both an engine and a
        // view.
        if (m_options.drawsFramesByItself && m_engine && m_view) m_engine->RequestFrame(m_view->GetNativeWindow());
    }
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND, UINT message, WPARAM, LPARAM) override {
        if (!m_engine) return std::nullopt;
        // Recorded before the answer is chosen, so messages the stub leaves to the host are noted
        // as well.
        m_engine->RecordOffered(message);
        if (m_options.answeredMessages.count(message)) return m_options.answer;
        return std::nullopt;
    }

private:
    StubEngineOptions m_options;
    // The view goes before the engine it reports to.
    std::unique_ptr<StubEngine> m_engine;
    std::unique_ptr<StubView> m_view;
};

void CALLBACK DrawRequestedFrame(HWND view, UINT, UINT_PTR timer, DWORD) {
    // Window timers repeat until killed; stopping it first makes one request draw one frame.
    KillTimer(view, timer);
    if (auto *engine = reinterpret_cast<StubEngine *>(GetWindowLongPtrW(view, GWLP_USERDATA))) engine->DrawFrame();
}

} // namespace

StubEngineOptions StubEngineOptions::FromEnvironment() {
    StubEngineOptions options;
    options.drawsFramesByItself = true;
    options.tracePath = Variable(L"VELORIN_STUB_TRACE");
    // The variable works in reverse: any nonempty value turns the view off.
    options.createsView = Variable(L"VELORIN_STUB_NO_VIEW").empty();
    options.destroysWindowAfterFirstFrame = !Variable(L"VELORIN_STUB_QUIT_AFTER_FIRST_FRAME").empty();
    return options;
}

StubEngineEmbedding::StubEngineEmbedding(StubEngineOptions options) : m_options(std::move(options)) {}

StubEngineEmbedding::~StubEngineEmbedding() = default;

std::unique_ptr<EngineViewController> StubEngineEmbedding::CreateViewController(int width, int height,
                                                                                const EngineProject &project) {
    ++m_controllersCreated;
    Trace("controller " + std::to_string(width) + "x" + std::to_string(height));
    return std::make_unique<StubController>(*this, project, m_options);
}

// Falls back to 96, the unscaled DPI, when the monitor cannot be queried.
UINT StubEngineEmbedding::GetDpiForMonitor(HMONITOR monitor) {
    UINT x = 96;
    UINT y = 96;
    if (::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) != S_OK) return 96;
    return x;
}

void StubEngineEmbedding::Trace(const std::string &line) const {
    if (m_options.tracePath.empty()) return;
    // Opened for appending and closed again for each line, so the lines already written survive if
    // the process is terminated.
    HANDLE file = CreateFileW(m_options.tracePath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

StubEngine::StubEngine(StubEngineEmbedding &embedding, const EngineProject &project) : m_embedding(embedding) {
    embedding.m_current = this;
    embedding.m_startedLibraries.push_back(project.appLibraryPath);
    embedding.Trace("engine " + WideToUtf8(project.appLibraryPath.c_str()));
    embedding.Trace("version " + ReadProductVersion());
    // Hex keeps an argument on one line even if it contains a line break, and an empty one still
    // leaves its line.
    for (const std::string &argument : project.entryPointArguments) embedding.Trace("argument " + Hex(argument));
    const DPI_AWARENESS awareness = GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
    embedding.Trace("dpi-awareness " + std::to_string(static_cast<int>(awareness)));
}

StubEngine::~StubEngine() {
    // A later engine may have taken this place already; clearing it then would lose the live one.
    if (m_embedding.m_current == this) m_embedding.m_current = nullptr;
}

void StubEngine::SetNextFrameCallback(std::function<void()> callback) {
    m_nextFrame = std::move(callback);
}

// Keeps the names in the order asked, which the trace shows too; all plugins share one registrar.
PluginRegistrar *StubEngine::GetRegistrarForPlugin(const char *pluginName) {
    m_registrarsAskedFor.emplace_back(pluginName);
    m_embedding.Trace(std::string("plugin ") + pluginName);
    return &m_registrar;
}

// Returns before anything is drawn; the frame comes from the message loop once the timer fires.
void StubEngine::RequestFrame(HWND view) {
    SetTimer(view, kFrameTimer, 0, DrawRequestedFrame);
}

void StubEngine::DrawFrame() {
    // Taken out before it runs, so each callback serves one frame and may set the next one itself.
    // The member is cleared explicitly because a moved-from std::function has no specified
    // content.
    auto callback = std::move(m_nextFrame);
    m_nextFrame = nullptr;
    // Without a waiting callback the frame is neither traced nor able to close the window.
    if (!callback) return;
    callback();
    HWND view = nullptr;
    // The top-level window that shows this engine's view, if any.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t name[64];
            if (GetClassNameW(window, name, 64) && std::wstring(name) == L"ENGINE_HOST_WIN32_WINDOW") {
                *reinterpret_cast<HWND *>(found) = window;
                // FALSE ends the search at the first match; if no window matches, view stays null.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&view));
    // Looked at after the callback, so a window that the callback shows counts as shown.
    m_embedding.Trace(std::string("first-frame shown=") + (view && IsWindowVisible(view) ? "1" : "0"));
    RECT frame{};
    if (view && GetWindowRect(view, &frame))
        m_embedding.Trace("window " + std::to_string(frame.left) + " " + std::to_string(frame.top) + " " +
                          std::to_string(frame.right - frame.left) + " " + std::to_string(frame.bottom - frame.top));
    // Posted rather than sent, so the window closes from the message loop after this method has
    // returned, not while the engine is still in use.
    if (view && m_embedding.m_options.destroysWindowAfterFirstFrame) PostMessageW(view, WM_CLOSE, 0, 0);
}

} // namespace velorin::win32
