#include "stub_engine.h"

#include "win32/host_entry.h"

// velorin.exe on the stub engine: the Windows program's entry as it is, for
// whole-program checks under wine.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    velorin::win32::StubEngineEmbedding embedding(velorin::win32::StubEngineOptions::FromEnvironment());
    velorin::win32::PrepareProcess(embedding);
    return velorin::win32::RunEngineHost(embedding, velorin::win32::RunMessageLoop);
}
