#pragma once

class QWidget;

namespace velorin::platform {
class PluginRegistry;

// Raised whenever the contracts below change shape; the host refuses a
// library built against another version instead of crashing inside it.
inline constexpr int kAppAbiVersion = 3;

inline constexpr const char *kAppClaimInstanceSymbol = "velorin_app_claim_instance";
inline constexpr const char *kAppStartSymbol = "velorin_app_start";
inline constexpr const char *kAppDestroySymbol = "velorin_app_destroy";

// What the process does after asking whether it may run as the one instance.
enum class InstanceClaim : int {
    Run = 0,
    // Another instance was asked to show its window: end with exit code 0.
    EndAnotherInstanceShown = 1,
    // The instance endpoint is held by something that does not answer as the
    // program does; the user has been told: end with a failure.
    EndPortTaken = 2,
};
} // namespace velorin::platform

extern "C" {
// Decides, before the host builds any window, whether this process is the one
// instance of the program; answers a `velorin::platform::InstanceClaim`.
// `arguments` are the process's arguments after the program's path, in UTF-8:
// the host hands them over because the toolkit may not have seen them (the
// Windows program starts it without its command line).
using VelorinAppClaimInstanceFn = int (*)(int abiVersion, const char *const *arguments, int argumentCount);
// Starts the app inside `engineView`. Returns an opaque handle, or null when
// `abiVersion` does not match the library's own.
using VelorinAppStartFn = void *(*)(int abiVersion, velorin::platform::PluginRegistry *registry,
                                    QWidget *engineView);
// Tears down what the start function built; null is ignored.
using VelorinAppDestroyFn = void (*)(void *handle);
}
