#pragma once

#include <windows.h>

namespace velorin::win32 {

class EngineEmbedding;

// A top-level window of the class ENGINE_HOST_WIN32_WINDOW whose client area
// one child view fills. It is created at a size scaled for its monitor's DPI,
// follows the user's dark or light title bar and can end the message loop
// when it is destroyed.
class Win32Window {
public:
    static constexpr const wchar_t *kClassName = L"ENGINE_HOST_WIN32_WINDOW";
    // The executable's icon group, also the class icon.
    static constexpr int kIconResource = 101;

    // The engine tells the DPI of a monitor.
    explicit Win32Window(EngineEmbedding &embedding);
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Origin and size are in 96-DPI units. True when the window exists, hidden,
    // and `OnWindowCreated` succeeded. A window this object had is destroyed first.
    bool Open(const wchar_t *title, POINT origin, SIZE size);
    void Close();
    void EmbedChildView(HWND child);
    void SetQuitWhenDestroyed(bool quitWhenDestroyed);
    bool ShowNormal();
    RECT ClientRect() const;

    HWND GetHandle() const { return m_window; }
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    static int LiveCount() { return s_liveCount; }
    static bool ClassRegistered() { return s_classRegistered; }

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnWindowCreated();
    virtual void OnWindowDestroyed();

    EngineEmbedding &Embedding() const { return m_embedding; }

private:
    EngineEmbedding &m_embedding;
    bool m_quitWhenDestroyed = false;
    HWND m_window = nullptr;
    HWND m_child = nullptr;

    static int s_liveCount;
    static bool s_classRegistered;
};

} // namespace velorin::win32
