#pragma once

class QWidget;

namespace velorin::platform {
class PluginRegistry;

// Raised whenever the contracts below change shape; the host refuses a
// library built against another version instead of crashing inside it.
inline constexpr int kAppAbiVersion = 1;

inline constexpr const char *kAppStartSymbol = "velorin_app_start";
inline constexpr const char *kAppDestroySymbol = "velorin_app_destroy";
} // namespace velorin::platform

extern "C" {
// Starts the app inside `engineView`. Returns an opaque handle, or null when
// `abiVersion` does not match the library's own.
using VelorinAppStartFn = void *(*)(int abiVersion, velorin::platform::PluginRegistry *registry,
                                    QWidget *engineView);
// Tears down what the start function built; null is ignored.
using VelorinAppDestroyFn = void (*)(void *handle);
}
