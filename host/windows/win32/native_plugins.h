#pragma once

#include <velorin/platform/native_plugins.h>

namespace velorin::win32 {

class Engine;
class PluginRegistrar;

// A plugin's registration entry; the registrar may be null when the engine
// has none for that name.
using PluginRegistrationEntry = void (*)(PluginRegistrar *registrar);
using NativePluginEntries = std::array<PluginRegistrationEntry, platform::kNativePluginNames.size()>;

// This program's entries, one per name of `platform::kNativePluginNames`, in
// that order. Each Windows program (the Qt one, the stub-engine one) defines it.
const NativePluginEntries &ProgramNativePlugins();

// Asks the engine for each plugin's registrar, in the fixed order, and hands
// it to the plugin's entry.
void RegisterNativePlugins(Engine &engine);

} // namespace velorin::win32
