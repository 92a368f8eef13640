#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin::win32 {

struct EngineProject;

// What a native plugin registers with: the engine's side of one plugin. Its
// shape is the engine's own; the host only hands it from the engine to the
// plugin's registration entry.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
};

// The running UI engine, as the host window drives it.
class Engine {
public:
    virtual ~Engine() = default;

    virtual void ReloadSystemFonts() = 0;
    // Runs once, after the next frame the engine has drawn.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
    // Null when the engine has no registrar for that name.
    virtual PluginRegistrar *GetRegistrarForPlugin(const char *pluginName) = 0;
};

// The child window the engine draws into.
class EngineView {
public:
    virtual ~EngineView() = default;
    virtual HWND GetNativeWindow() const = 0;
};

// One engine with its view. Releasing it ends both.
class EngineViewController {
public:
    virtual ~EngineViewController() = default;

    // Null when the engine or its view could not be started.
    virtual Engine *GetEngine() = 0;
    virtual EngineView *GetView() = 0;
    virtual void ForceRedraw() = 0;
    // Offers a top-level window message to the engine and its plugins; a
    // result means they handled it and the window must not.
    virtual std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                           LPARAM lparam) = 0;
};

// How the host embeds the UI engine: the only contact of the Win32 layer with
// it, so the layer builds and is tested without the engine.
class EngineEmbedding {
public:
    virtual ~EngineEmbedding() = default;

    // Starts the engine with the project and a view of that size in pixels.
    virtual std::unique_ptr<EngineViewController> CreateViewController(int width, int height,
                                                                        const EngineProject &project) = 0;
    virtual UINT GetDpiForMonitor(HMONITOR monitor) = 0;
    // The engine's output streams follow a console opened after it started.
    virtual void ResyncOutputStreams() = 0;
};

} // namespace velorin::win32
