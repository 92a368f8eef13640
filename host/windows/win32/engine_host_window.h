#pragma once

#include "win32/engine_project.h"
#include "win32/win32_window.h"

#include <memory>

namespace velorin::win32 {

class EngineViewController;

// The main window: hosts the engine's view, registers the native plugins and
// shows itself once the engine has drawn its first frame.
class EngineHostWindow : public Win32Window {
public:
    EngineHostWindow(EngineEmbedding &embedding, EngineProject project);
    ~EngineHostWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    EngineProject m_project;
    std::unique_ptr<EngineViewController> m_controller;
};

} // namespace velorin::win32
