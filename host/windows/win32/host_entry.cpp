/*
 * Holds the steps of the program's start and its message loop. PrepareProcess enters COM for the
 * calling thread and RunEngineHost leaves it after the loop, so both belong on the same thread, in
 * that order.
 */
#include "win32/host_entry.h"

#include "win32/debug_console.h"
#include "win32/engine_host_window.h"
#include "win32/engine_project.h"
#include "win32/launch_arguments.h"

#include <windows.h>
#include <objbase.h>

namespace velorin::win32 {

void PrepareProcess(EngineEmbedding &embedding) {
    AttachConsoleForDiagnostics(embedding);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

int RunEngineHost(EngineEmbedding &embedding, const std::function<void()> &messageLoop) {
    EngineProject project = MakeEngineProject(BesideExecutable(kEngineDataFolder));
    project.entryPointArguments = ReadLaunchArguments();
    EngineHostWindow window(embedding, std::move(project));
    if (!window.Open(kWindowTitle, POINT{kWindowLeft, kWindowTop}, SIZE{kWindowWidth, kWindowHeight})) return 1;
    window.SetQuitWhenDestroyed(true);
    messageLoop();
    CoUninitialize();
    return 0;
}

void RunMessageLoop() {
    MSG message;
    // GetMessageW returns 0 for the quit message and -1 on an error; testing for above 0 ends the
    // loop on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace velorin::win32
