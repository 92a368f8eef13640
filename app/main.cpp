#include "app.h"

#include <velorin/platform/app_entry.h>
#include <velorin/platform/plugin_registry.h>

#include <QtGlobal>

// The library's only entry points; the host resolves them by name.
extern "C" Q_DECL_EXPORT void *velorin_app_start(int abiVersion, velorin::platform::PluginRegistry *registry,
                                                 QWidget *engineView) {
    if (abiVersion != velorin::platform::kAppAbiVersion || !registry || !engineView) return nullptr;
    return new velorin::App(*registry, engineView);
}

extern "C" Q_DECL_EXPORT void velorin_app_destroy(void *handle) {
    delete static_cast<velorin::App *>(handle);
}
