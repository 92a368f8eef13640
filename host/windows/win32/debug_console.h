#pragma once

namespace velorin::win32 {

class EngineEmbedding;

// Opens a console of the program's own and points the standard streams, and
// the engine's, at it.
void AttachDebugConsole(EngineEmbedding &embedding);

// Diagnostic output goes to the console of the prompt the program was started
// from; under a debugger without one, to a console of its own. Started from
// the desktop it is lost, and no console window appears.
void AttachConsoleForDiagnostics(EngineEmbedding &embedding);

} // namespace velorin::win32
