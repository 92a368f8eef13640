/*
 * Swaps the loader's module for null and afterwards restores whatever was there, even if that was
 * null.
 */
#include "support/media_module_absent.h"

#include "ui/chat/media/media_module_loader.h"

namespace velorin::test {

MediaModuleAbsent::MediaModuleAbsent() : m_kept(MediaModuleLoader::module()) {
    MediaModuleLoader::use(nullptr);
}

MediaModuleAbsent::~MediaModuleAbsent() {
    MediaModuleLoader::use(m_kept);
}

} // namespace velorin::test
