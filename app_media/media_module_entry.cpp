/*
 * Hands out the media module, or null when the ABI versions differ.
 */
#include "qt_media_module.h"

extern "C" Q_DECL_EXPORT velorin::MediaModule *velorin_media_module(int abiVersion) {
    if (abiVersion != velorin::kMediaModuleAbiVersion) return nullptr;
    return velorin::QtMediaModule::instance();
}
