/*
 * Ties the engine's life to that of the native window: the controller is created once the window
 * exists and released when it is destroyed. In between, messages pass through the controller
 * before the base class. A null m_controller means there is no engine, and messages then go
 * straight to the base class.
 */
#include "win32/engine_host_window.h"

#include "win32/engine_embedding.h"
#include "win32/native_plugins.h"

namespace velorin::win32 {

EngineHostWindow::EngineHostWindow(EngineEmbedding &embedding, EngineProject project)
    : Win32Window(embedding), m_project(std::move(project)) {}

EngineHostWindow::~EngineHostWindow() {
    m_controller.reset();
}

LRESULT EngineHostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (m_controller) {
        // The engine and its plugins see top-level messages first.
        if (auto result = m_controller->HandleTopLevelWindowProc(window, message, wparam, lparam)) return *result;
        if (message == WM_FONTCHANGE) {
            if (Engine *engine = m_controller->GetEngine()) engine->ReloadSystemFonts();
        }
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

bool EngineHostWindow::OnWindowCreated() {
    if (!Win32Window::OnWindowCreated()) return false;
    const RECT frame = ClientRect();
    m_controller.reset();
    m_controller = Embedding().CreateViewController(frame.right - frame.left, frame.bottom - frame.top, m_project);
    if (!m_controller || !m_controller->GetEngine() || !m_controller->GetView()) return false;
    RegisterNativePlugins(*m_controller->GetEngine());
    EmbedChildView(m_controller->GetView()->GetNativeWindow());
    // A hidden parent gets no paint: show once there is a frame to show.
    m_controller->GetEngine()->SetNextFrameCallback([this] { ShowNormal(); });
    // Asks for a frame even if nothing has changed. The callback must be set before this, or that
    // frame could pass unnoticed and leave the window hidden.
    m_controller->ForceRedraw();
    return true;
}

void EngineHostWindow::OnWindowDestroyed() {
    if (m_controller) {
        // Moving the controller out first leaves m_controller null, so messages that arrive during
        // the engine's teardown bypass it in HandleMessage.
        auto controller = std::move(m_controller);
        controller.reset();
    }
    Win32Window::OnWindowDestroyed();
}

} // namespace velorin::win32
