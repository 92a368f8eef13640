#include "qt_media_module.h"
#include "ui/chat/media/media_module_loader.h"

namespace {

// The library the tests and benchmarks link carries the media code itself:
// it hands it to the loader as it is loaded, so they need no module file.
[[maybe_unused]] const bool kBuiltIn = [] {
    velorin::MediaModuleLoader::use(velorin::QtMediaModule::instance());
    return true;
}();

} // namespace
