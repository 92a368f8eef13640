#pragma once

#include "win32/engine_embedding.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velorin::win32 {

class StubEngine;

// What the stub engine does.
struct StubEngineOptions {
    // False: a controller with an engine but no view.
    bool createsView = true;
    // Draws its first frame from the message loop after the forced redraw;
    // off, a test draws it with `StubEngine::DrawFrame`.
    bool drawsFramesByItself = false;
    // After the first frame, destroys the top-level window (whole-program runs).
    bool destroysWindowAfterFirstFrame = false;
    // Top-level messages the engine answers, with this result.
    std::set<UINT> answeredMessages;
    LRESULT answer = 0;
    // Lines of what happened, appended to this file (whole-program runs).
    std::wstring tracePath;

    // From the variables VELORIN_STUB_TRACE, VELORIN_STUB_NO_VIEW and
    // VELORIN_STUB_QUIT_AFTER_FIRST_FRAME; frames are drawn by the engine.
    static StubEngineOptions FromEnvironment();
};

// An engine that draws nothing: its view is a "STATIC" child window. It keeps
// a record of what the host asked of it.
class StubEngineEmbedding : public EngineEmbedding {
public:
    explicit StubEngineEmbedding(StubEngineOptions options = {});
    ~StubEngineEmbedding() override;

    std::unique_ptr<EngineViewController> CreateViewController(int width, int height,
                                                                const EngineProject &project) override;
    UINT GetDpiForMonitor(HMONITOR monitor) override;
    void ResyncOutputStreams() override {}

    // The engine of the latest controller, while it lives.
    StubEngine *CurrentEngine() const { return m_current; }
    int ControllersCreated() const { return m_controllersCreated; }
    const std::vector<std::wstring> &StartedLibraries() const { return m_startedLibraries; }
    void Trace(const std::string &line) const;

private:
    friend class StubEngine;
    StubEngineOptions m_options;
    StubEngine *m_current = nullptr;
    int m_controllersCreated = 0;
    std::vector<std::wstring> m_startedLibraries;
};

class StubEngine : public Engine {
public:
    StubEngine(StubEngineEmbedding &embedding, const EngineProject &project);
    ~StubEngine() override;

    void ReloadSystemFonts() override { ++m_fontReloads; }
    void SetNextFrameCallback(std::function<void()> callback) override;
    PluginRegistrar *GetRegistrarForPlugin(const char *pluginName) override;

    // Draws a frame: runs the next-frame callback, once.
    void DrawFrame();
    void RequestFrame(HWND view);

    int FontReloads() const { return m_fontReloads; }
    const std::vector<std::string> &RegistrarsAskedFor() const { return m_registrarsAskedFor; }
    const std::vector<UINT> &OfferedMessages() const { return m_offered; }
    void RecordOffered(UINT message) { m_offered.push_back(message); }

private:
    StubEngineEmbedding &m_embedding;
    int m_fontReloads = 0;
    std::function<void()> m_nextFrame;
    std::vector<std::string> m_registrarsAskedFor;
    std::vector<UINT> m_offered;
    PluginRegistrar m_registrar;
};

} // namespace velorin::win32
