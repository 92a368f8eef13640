/*
 * Pairs names and entries by index: the registrar for name i goes to entry i, so both arrays must
 * keep the same order.
 */
#include "win32/native_plugins.h"

#include "win32/engine_embedding.h"

#include <string>

namespace velorin::win32 {

void RegisterNativePlugins(Engine &engine) {
    const NativePluginEntries &entries = ProgramNativePlugins();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string name(platform::kNativePluginNames[i]);
        entries[i](engine.GetRegistrarForPlugin(name.c_str()));
    }
}

} // namespace velorin::win32
