#pragma once

#include "win32/engine_embedding.h"

#include <velorin/platform/plugin_registry.h>

#include <memory>

namespace velorin::win32 {

// Qt as the UI engine of the Windows program: the view is the app's root
// widget as a native child window (WA_NativeWindow, winId()), the engine is
// the app library loaded from the project's data folder and started in that
// widget. Create after QApplication.
class QtEngineEmbedding : public EngineEmbedding {
public:
    QtEngineEmbedding();
    ~QtEngineEmbedding() override;

    std::unique_ptr<EngineViewController> CreateViewController(int width, int height,
                                                                const EngineProject &project) override;
    UINT GetDpiForMonitor(HMONITOR monitor) override;
    void ResyncOutputStreams() override;

    // What the plugins register into, handed to the app when it starts.
    platform::PluginRegistry &Registry() { return m_registry; }

private:
    platform::PluginRegistry m_registry;
};

} // namespace velorin::win32
