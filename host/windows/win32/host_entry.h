#pragma once

#include <functional>

namespace velorin::win32 {

class EngineEmbedding;

// The window's title, origin and size in 96-DPI units.
inline constexpr const wchar_t *kWindowTitle = L"velorin";
inline constexpr int kWindowLeft = 10;
inline constexpr int kWindowTop = 10;
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 720;

// Diagnostic console, then COM for the main thread (a failure is ignored:
// the program runs on without what needs it).
void PrepareProcess(EngineEmbedding &embedding);

// Builds the engine project from the data folder beside the executable and the
// launch arguments, opens the main window and runs `messageLoop` until the
// window is destroyed. Exit code 0 after the loop, 1 when the window or the
// engine could not start (then no loop runs).
int RunEngineHost(EngineEmbedding &embedding, const std::function<void()> &messageLoop);

// The plain Windows message loop, until the quit message.
void RunMessageLoop();

} // namespace velorin::win32
