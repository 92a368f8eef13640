/*
 * Ties one native window to one C++ object and passes its messages to that object's virtual
 * methods. Open registers the shared window class when needed and hands `this` to the creation
 * call; WindowProcedure stores that pointer on the window and uses it to route later messages to
 * HandleMessage. Closing can start from the object or from the window's WM_DESTROY, and both ways
 * go through Close. The live-object count and the registered flag are shared by all instances and
 * decide when the class is unregistered.
 */
#include "win32/win32_window.h"

#include "win32/engine_embedding.h"
#include "win32/title_bar_theme.h"

namespace velorin::win32 {

int Win32Window::s_liveCount = 0;
bool Win32Window::s_classRegistered = false;

namespace {

// Scales the window's frame with the monitor's DPI; systems before it lack the call.
void EnableFrameDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32) return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    FreeLibrary(user32);
}

// The fraction is dropped: 125 at a scale of 1.25 is 156.25 and gives 156.
int Scale(int value, double scale) {
    return static_cast<int>(value * scale);
}

} // namespace

Win32Window::Win32Window(EngineEmbedding &embedding) : m_embedding(embedding) {
    ++s_liveCount;
}

Win32Window::~Win32Window() {
    // The count drops first, so that the last object's Close sees zero and unregisters the class.
    // In a destructor the virtual hook resolves to this class's empty version; a subclass that
    // needs its own cleanup must call Close from its own destructor.
    --s_liveCount;
    Close();
}

bool Win32Window::Open(const wchar_t *title, POINT origin, SIZE size) {
    Close();
    if (!s_classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kIconResource));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
        // Set whatever the result: a failed registration shows as a failed creation below.
        s_classRegistered = true;
    }

    const HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is scale 1, so a monitor at 144 DPI gives 1.5 and a width of 800 becomes 1200 pixels.
    const double scale = m_embedding.GetDpiForMonitor(monitor) / 96.0;
    // WM_NCCREATE arrives during this call and sets `m_window`, so the member is already valid
    // when the call returns.
    HWND window = CreateWindowExW(0, kClassName, title, WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                  Scale(origin.y, scale), Scale(size.cx, scale), Scale(size.cy, scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;
    ApplyTitleBarTheme(window);
    return OnWindowCreated();
}

void Win32Window::Close() {
    // The hook runs before the handle is checked, so overrides must accept a call with no window.
    // Closing a live window runs it twice: here, and again when DestroyWindow sends WM_DESTROY,
    // which re-enters Close.
    OnWindowDestroyed();
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    // Run from the window's own WM_DESTROY while the last object dies, the
    // window still exists and the class cannot go yet; the flag then stays set
    // and the outer Close, after DestroyWindow, unregisters it.
    if (s_liveCount == 0 && s_classRegistered && UnregisterClassW(kClassName, nullptr)) s_classRegistered = false;
}

void Win32Window::EmbedChildView(HWND child) {
    m_child = child;
    SetParent(child, m_window);
    const RECT frame = ClientRect();
    MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(child);
}

void Win32Window::SetQuitWhenDestroyed(bool quitWhenDestroyed) {
    m_quitWhenDestroyed = quitWhenDestroyed;
}

bool Win32Window::ShowNormal() {
    // ShowWindow reports whether the window was visible before, so showing a hidden window
    // successfully answers false.
    return ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

RECT Win32Window::ClientRect() const {
    RECT frame{};
    GetClientRect(m_window, &frame);
    return frame;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto *creation = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableFrameDpiScaling(window);
        self->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages reach a window before WM_NCCREATE has stored the pointer; they get the default
    // handling.
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return self->HandleMessage(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // The system is already destroying the window, so the handle is cleared to keep Close from
        // calling DestroyWindow on it again.
        m_window = nullptr;
        Close();
        if (m_quitWhenDestroyed) PostQuitMessage(0);
        return 0;
    case WM_SIZE: {
        const RECT frame = ClientRect();
        if (m_child)
            MoveWindow(m_child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (m_child) SetFocus(m_child);
        return 0;
    case WM_DPICHANGED: {
        // The system suggests a rectangle already sized for the new DPI, so it is applied without
        // Scale.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::OnWindowCreated() {
    return true;
}

void Win32Window::OnWindowDestroyed() {}

} // namespace velorin::win32
