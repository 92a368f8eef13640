/*
 * Points the C output streams at a console first and only then has the engine resync its own,
 * since the engine can follow only streams that are already redirected.
 */
#include "win32/debug_console.h"

#include "win32/engine_embedding.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace velorin::win32 {

void AttachDebugConsole(EngineEmbedding &embedding) {
    // This fails when the process already has a console; the streams then stay as they are.
    if (!AllocConsole()) return;
    FILE *stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
    embedding.ResyncOutputStreams();
}

void AttachConsoleForDiagnostics(EngineEmbedding &embedding) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) AttachDebugConsole(embedding);
}

} // namespace velorin::win32
