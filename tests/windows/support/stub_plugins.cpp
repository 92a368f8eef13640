#include "win32/native_plugins.h"

namespace velorin::win32 {

namespace {
// The stub engine's registrars need nothing of a plugin: asking for them is
// what the engine records.
void RegisterNothing(PluginRegistrar *) {}
} // namespace

const NativePluginEntries &ProgramNativePlugins() {
    static const NativePluginEntries entries = [] {
        NativePluginEntries all{};
        all.fill(RegisterNothing);
        return all;
    }();
    return entries;
}

} // namespace velorin::win32
